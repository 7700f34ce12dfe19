// A column of a legacy-table row by name: the first field of exactly that
// name, its Value trimmed; otherwise an empty field with every nil flag set.
#include "minfos/trimmedcolumnvalue.h"

#include "testenvironment.h"

#include <QTest>

class TestMinfosTrimmedColumnValue : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
};

void TestMinfosTrimmedColumnValue::columns_data()
{
    // A null value stands for a field sent without Value.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    QTest::newRow("\" 001 \"") << QStringList{"phcode"} << QStringList{" 001 "} << "phcode" << true << "001";
    QTest::newRow("tabs and line ends") << QStringList{"name"} << QStringList{"\tACME Pty\r\n"} << "name" << true
                                        << "ACME Pty";
    QTest::newRow("inner blanks kept") << QStringList{"street"} << QStringList{" 1  Main St "} << "street" << true
                                       << "1  Main St";
    QTest::newRow("the name in capitals") << QStringList{"phcode"} << QStringList{"001"} << "PHCODE" << false
                                          << QString();
    QTest::newRow("a name with a blank") << QStringList{"phcode "} << QStringList{"001"} << "phcode" << false
                                         << QString();
    QTest::newRow("missing") << QStringList{"supcode"} << QStringList{"SIG"} << "phcode" << false << QString();
    QTest::newRow("no fields") << QStringList() << QStringList() << "phcode" << false << QString();
    QTest::newRow("duplicates: the first wins") << QStringList{"order_no", "order_no"}
                                                << QStringList{" 21", "22"} << "order_no" << true << "21";
    QTest::newRow("a field without Value") << QStringList{"tdate"} << QStringList{QString()} << "tdate" << true
                                           << QString();
}

void TestMinfosTrimmedColumnValue::columns()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    QFETCH(QString, value);

    QList<Legacy::Q1__Field> list;
    for (int i = 0; i < names.size(); ++i) {
        Legacy::Q1__Field field;
        field.setName(names[i]);
        field.setRaw(QStringLiteral("raw%1").arg(i));
        if (!values[i].isNull())
            field.setValue(values[i]);
        list << field;
    }
    Legacy::Q1__ArrayOfField fields;
    fields.setField(list);
    Legacy::Q1__Record record;
    record.setFields(fields);

    for (const Legacy::Q1__Field &column :
         {Minfos::trimmedColumnValue(fields, asked), Minfos::trimmedColumnValue(record, asked)}) {
        QCOMPARE(column.value(), value);
        QCOMPARE(column.hasValueForName(), found);
        QCOMPARE(column.name(), found ? asked : QString());
        QCOMPARE(column.hasValueForRaw(), found);
        QCOMPARE(column.hasValueForValue(), found && !value.isNull());
        if (found)
            QCOMPARE(column.raw(), QStringLiteral("raw%1").arg(names.indexOf(asked)));
    }
    // The row itself is left as it was.
    QCOMPARE(record.fields().field().size(), names.size());
    if (!values.isEmpty())
        QCOMPARE(record.fields().field().first().value(), values.first());
}

TAVRIN_TEST_CORE_MAIN(TestMinfosTrimmedColumnValue)
#include "test_minfos_trimmedcolumnvalue.moc"
