#include "sixtyday/densenumbers.h"

#include "testenvironment.h"

#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

// The year's tables against QHash: every key keeps the number it was first
// given, across the index's growth, block edges and texts longer than a
// block of text.
class TestDenseNumbers : public QObject
{
    Q_OBJECT

private slots:
    void textsKeepTheirNumbers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("longest");
        QTest::newRow("short texts past many growths") << 200000 << 24;
        QTest::newRow("texts up to two blocks long") << 300 << 70000;
    }

    void textsKeepTheirNumbers()
    {
        QFETCH(int, count);
        QFETCH(int, longest);
        QRandomGenerator random(7);
        TextNumbers numbers;
        QHash<QString, quint32> reference;
        QStringList order;
        for (int i = 0; i < count; ++i) {
            // About one in four repeats an earlier text; the empty text is a key too.
            QString text;
            if (!order.isEmpty() && random.bounded(4) == 0) {
                text = order.at(random.bounded(order.size()));
            } else {
                text.resize(random.bounded(longest + 1));
                for (QChar &c : text)
                    c = QChar(ushort(0x41 + random.bounded(0x3000)));
            }
            const auto found = numbers.insert(text);
            const bool isNew = !reference.contains(text);
            QCOMPARE(found.second, isNew);
            if (isNew) {
                reference.insert(text, found.first);
                order << text;
            }
            QCOMPARE(found.first, reference.value(text));
        }
        QCOMPARE(numbers.size(), quint32(reference.size()));
        for (int n = 0; n < order.size(); ++n)
            QCOMPARE(numbers.insert(order.at(n)), std::make_pair(quint32(n), false));
    }

    void keysKeepTheirNumbers()
    {
        QRandomGenerator random(11);
        KeyNumbers numbers;
        QHash<quint64, quint32> reference;
        for (int i = 0; i < 300000; ++i) {
            // Few distinct high halves, as packed (table, patient) pairs have.
            const quint64 key = quint64(random.bounded(8)) << 32 | random.bounded(100000);
            const auto found = numbers.insert(key);
            QCOMPARE(found.second, !reference.contains(key));
            const quint32 expected = reference.value(key, quint32(reference.size()));
            reference.insert(key, expected);
            QCOMPARE(found.first, expected);
        }
        QCOMPARE(numbers.size(), quint32(reference.size()));
    }
};

TAVRIN_TEST_CORE_MAIN(TestDenseNumbers)
#include "test_densenumbers.moc"
