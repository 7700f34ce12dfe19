#include "handler/pollsettings.h"

#include "testenvironment.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Stored = QVariantHash;
Q_DECLARE_METATYPE(Stored)

// The handler's poll timing as the settings file gives it.
class TestPollSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void loads_data()
    {
        QTest::addColumn<Stored>("before");
        QTest::addColumn<qint64>("prescriptionDelay");
        QTest::addColumn<qint64>("invoiceDelay");
        QTest::addColumn<Stored>("after");

        QTest::newRow("no keys: defaults written")
            << Stored{} << qint64(120000) << qint64(900000)
            << Stored{{"Integration/prescriptionPollDelayMillisec", 120000},
                      {"Integration/invoicePollDelayMillisec", 900000}};
        QTest::newRow("below the minimum: raised and written")
            << Stored{{"Integration/prescriptionPollDelayMillisec", 30000},
                      {"Integration/invoicePollDelayMillisec", 59999}}
            << qint64(60000) << qint64(60000)
            << Stored{{"Integration/prescriptionPollDelayMillisec", 60000},
                      {"Integration/invoicePollDelayMillisec", 60000}};
        QTest::newRow("the minimum itself stays")
            << Stored{{"Integration/prescriptionPollDelayMillisec", 60000},
                      {"Integration/invoicePollDelayMillisec", 600000}}
            << qint64(60000) << qint64(600000)
            << Stored{{"Integration/prescriptionPollDelayMillisec", 60000},
                      {"Integration/invoicePollDelayMillisec", 600000}};
        QTest::newRow("negative and not a number")
            << Stored{{"Integration/prescriptionPollDelayMillisec", -5},
                      {"Integration/invoicePollDelayMillisec", "soon"}}
            << qint64(60000) << qint64(60000)
            << Stored{{"Integration/prescriptionPollDelayMillisec", 60000},
                      {"Integration/invoicePollDelayMillisec", 60000}};
    }

    void loads()
    {
        QFETCH(Stored, before);
        QFETCH(qint64, prescriptionDelay);
        QFETCH(qint64, invoiceDelay);
        QFETCH(Stored, after);
        const QString path = folder.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
        {
            QSettings file(path, QSettings::IniFormat);
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                file.setValue(it.key(), it.value());
        }
        QSettings file(path, QSettings::IniFormat);
        const PollSettings s = PollSettings::load(file);
        QCOMPARE(s.prescriptionPollDelayMillisec, prescriptionDelay);
        QCOMPARE(s.invoicePollDelayMillisec, invoiceDelay);
        file.sync();
        QSettings reread(path, QSettings::IniFormat);
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(reread.value(it.key()).toLongLong(), it.value().toLongLong());
    }

    void fillsMissingLastUpdatesAndLeavesTheRestUnwritten()
    {
        const QString path = folder.filePath(QStringLiteral("times.ini"));
        const QDateTime earlier(QDate(2025, 1, 2), QTime(3, 4, 5));
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue(PollSettings::invoiceLastUpdateKey, earlier);
            file.setValue(PollSettings::prescriptionBufferKey, 60000);
        }
        const QDateTime before = QDateTime::currentDateTime();
        QSettings file(path, QSettings::IniFormat);
        const PollSettings s = PollSettings::load(file);
        QVERIFY(file.value(PollSettings::prescriptionLastUpdateKey).toDateTime() >= before.addSecs(-1));
        QCOMPARE(file.value(PollSettings::invoiceLastUpdateKey).toDateTime(), earlier);
        QVERIFY(!s.epochDate.isValid());
        QVERIFY(!file.contains(PollSettings::epochDateKey));
        QCOMPARE(s.prescriptionBufferMillisec, qint64(60000));
        QCOMPARE(s.invoiceBufferMillisec, qint64(0));
        QVERIFY(!file.contains(PollSettings::invoiceBufferKey));
    }
};

TAVRIN_TEST_CORE_MAIN(TestPollSettings)
#include "test_pollsettings.moc"
