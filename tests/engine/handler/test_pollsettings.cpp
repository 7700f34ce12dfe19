#include "handler/lastupdatetimes.h"
#include "handler/pollsettings.h"

#include "testenvironment.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Stored = QVariantHash;
Q_DECLARE_METATYPE(Stored)

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

// The settings file as an administrator leaves it after editing it by hand.
void writeIni(const QString &path, const QString &integrationLines)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Integration]\n%1\n").arg(integrationLines).toUtf8());
}

QString iniText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The handler's poll timing as the settings file gives it.
class TestPollSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    QString pathFor(const char *name)
    {
        return folder.filePath(QString::fromLatin1(name) + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
    }

private slots:
    void init()
    {
        g_warnings.clear();
        qInstallMessageHandler(collectWarnings);
    }

    void cleanup()
    {
        qInstallMessageHandler(nullptr);
    }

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
        // Not a number: the default for this run, the administrator's text kept.
        QTest::newRow("negative and not a number")
            << Stored{{"Integration/prescriptionPollDelayMillisec", -5},
                      {"Integration/invoicePollDelayMillisec", "soon"}}
            << qint64(60000) << qint64(900000)
            << Stored{{"Integration/prescriptionPollDelayMillisec", 60000},
                      {"Integration/invoicePollDelayMillisec", "soon"}};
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
            QCOMPARE(reread.value(it.key()).toString(), it.value().toString());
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

    // Numbers an administrator typed: overflow is told from a small or no
    // number, a value out of range is used as the default for this run with
    // one warning naming key and value, and the file keeps what was written
    // unless the delay's own minimum rule rewrites it.
    void numbersAreReadWithinTheirRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<bool>("warned");

        const QString delay = QStringLiteral("prescriptionPollDelayMillisec");
        const QString buffer = QStringLiteral("invoiceBufferMillisec");
        QTest::newRow("delay past 32 bits") << delay << "4294997296" << qint64(120000) << "4294997296" << true;
        QTest::newRow("delay just past a timer's range") << delay << "2147483648" << qint64(120000) << "2147483648" << true;
        QTest::newRow("delay the largest a timer takes") << delay << "2147483647" << qint64(2147483647) << "2147483647" << false;
        QTest::newRow("delay past 64 bits") << delay << "99999999999999999999" << qint64(120000) << "99999999999999999999" << true;
        QTest::newRow("delay below 64 bits") << delay << "-99999999999999999999" << qint64(120000) << "-99999999999999999999" << true;
        QTest::newRow("delay negative: the minimum") << delay << "-5" << qint64(60000) << "60000" << true;
        QTest::newRow("delay not a number") << delay << "soon" << qint64(120000) << "soon" << true;
        QTest::newRow("delay with blanks and a sign") << delay << " +70000 " << qint64(70000) << "+70000" << false;
        QTest::newRow("buffer past 32 bits") << buffer << "3000000000" << qint64(0) << "3000000000" << true;
        QTest::newRow("buffer negative") << buffer << "-60000" << qint64(0) << "-60000" << true;
        QTest::newRow("buffer not a number") << buffer << "1e5" << qint64(0) << "1e5" << true;
        QTest::newRow("buffer in range") << buffer << "60000" << qint64(60000) << "60000" << false;
    }

    void numbersAreReadWithinTheirRange()
    {
        QFETCH(QString, key);
        QFETCH(QString, written);
        QFETCH(qint64, used);
        QFETCH(QString, storedAfter);
        QFETCH(bool, warned);
        const QString path = pathFor("numbers");
        writeIni(path, key + QLatin1Char('=') + written);
        {
            QSettings file(path, QSettings::IniFormat);
            const PollSettings s = PollSettings::load(file);
            const qint64 read = key.startsWith(QLatin1String("prescriptionPoll")) ? s.prescriptionPollDelayMillisec
                                                                                  : s.invoiceBufferMillisec;
            QCOMPARE(read, used);
        }
        QVERIFY2(iniText(path).contains(key + QLatin1Char('=') + storedAfter), qPrintable(iniText(path)));
        const QStringList aboutKey = g_warnings.filter(QStringLiteral("Integration/") + key);
        QCOMPARE(aboutKey.size(), warned ? 1 : 0);
        if (warned)
            QVERIFY2(aboutKey.first().contains(written.trimmed()), qPrintable(aboutKey.first()));
    }

    // A stored last update time that cannot be used is read as absent: now
    // is stored in its place, with one warning that shows the bad value.
    void unusableLastUpdateTimesAreReadAsAbsent_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("garbage text") << "yesterday-ish" << "yesterday-ish";
        QTest::newRow("impossible date") << "2025-02-30T10:00:00" << "2025-02-30T10:00:00";
        QTest::newRow("in the future") << "2063-04-05T06:07:08" << "2063-04-05T06:07:08";
    }

    void unusableLastUpdateTimesAreReadAsAbsent()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        const QString path = pathFor("times");
        writeIni(path, QStringLiteral("prescriptionLastUpdate=") + written);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QSettings file(path, QSettings::IniFormat);
        PollSettings::load(file);
        const QDateTime healed = file.value(PollSettings::prescriptionLastUpdateKey).toDateTime();
        QVERIFY(healed >= before && healed <= QDateTime::currentDateTime());
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY2(g_warnings.first().contains(shown) && g_warnings.first().contains(PollSettings::prescriptionLastUpdateKey),
                 qPrintable(g_warnings.first()));
        // Healed once: a second load says nothing more.
        PollSettings::load(file);
        QCOMPARE(g_warnings.size(), 1);
    }

    // Beside the shared time each partner keeps its own; the shared one is
    // the earliest of the partners that count.
    void partnersKeepTheirOwnTimes()
    {
        const QString path = folder.filePath(QStringLiteral("partners.ini"));
        QSettings file(path, QSettings::IniFormat);
        const QDateTime t0(QDate(2026, 3, 4), QTime(10, 0));
        LastUpdateTimes times = LastUpdateTimes::prescriptions(&file);
        times.setShared(t0);
        QCOMPARE(times.of(QStringLiteral("a")), t0);
        times.hold(QStringLiteral("a"));
        times.hold(QStringLiteral("b"));
        times.advance(QStringLiteral("b"), t0.addSecs(120));
        times.settleShared({QStringLiteral("a"), QStringLiteral("b")}, t0.addSecs(999));
        QCOMPARE(times.shared(), t0);
        QCOMPARE(times.of(QStringLiteral("b")), t0.addSecs(120));
        QCOMPARE(file.value(QStringLiteral("Integration/bPrescriptionLastUpdate")).toDateTime(), t0.addSecs(120));
        // A time only moves forward.
        times.advance(QStringLiteral("b"), t0.addSecs(60));
        QCOMPARE(times.of(QStringLiteral("b")), t0.addSecs(120));
        // A partner that stops counting no longer holds the shared time.
        times.forget(QStringLiteral("a"));
        times.settleShared({QStringLiteral("b")}, t0.addSecs(999));
        QCOMPARE(times.shared(), t0.addSecs(120));
        QCOMPARE(times.of(QStringLiteral("a")), t0.addSecs(120));
        // Without partners the shared time moves on to the window's end.
        times.settleShared({}, t0.addSecs(999));
        QCOMPARE(times.shared(), t0.addSecs(999));
        // The invoice times are apart.
        QVERIFY(!file.contains(QStringLiteral("Integration/bInvoiceLastUpdate")));
    }

    // A shared time moved back from outside, before every partner's own,
    // makes every partner start from it.
    void aSharedTimeMovedBackIsAdopted()
    {
        const QString path = folder.filePath(QStringLiteral("movedback.ini"));
        const QDateTime t0(QDate(2026, 3, 4), QTime(10, 0));
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue(QStringLiteral("Integration/prescriptionLastUpdate"), t0);
            file.setValue(QStringLiteral("Integration/aPrescriptionLastUpdate"), t0.addDays(1));
            file.setValue(QStringLiteral("Integration/bPrescriptionLastUpdate"), t0.addDays(2));
            file.setValue(QStringLiteral("Integration/aInvoiceLastUpdate"), t0.addDays(1));
            file.setValue(QStringLiteral("Integration/invoiceLastUpdate"), t0.addDays(1));
        }
        QSettings file(path, QSettings::IniFormat);
        PollSettings::load(file);
        LastUpdateTimes prescriptions = LastUpdateTimes::prescriptions(&file);
        QCOMPARE(prescriptions.of(QStringLiteral("a")), t0);
        QCOMPARE(prescriptions.of(QStringLiteral("b")), t0);
        // One partner at the shared time: nothing was moved back.
        QCOMPARE(LastUpdateTimes::invoices(&file).of(QStringLiteral("a")), t0.addDays(1));
        QVERIFY(file.contains(QStringLiteral("Integration/aInvoiceLastUpdate")));
    }
};

TAVRIN_TEST_CORE_MAIN(TestPollSettings)
#include "test_pollsettings.moc"
