#include "odbc/corumlotsapi.h"
#include "odbc/posworksapi.h"
#include "odbc/rxoneapi.h"

#include "logcapture.h"
#include "odbcreadtesting.h"
#include "scriptedsqldriver.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Make = std::function<OdbcIntegration *()>;

const QMap<QString, Make> &partners()
{
    static const QMap<QString, Make> table = {
        {QStringLiteral("Corum LOTS"), [] { return new CorumLotsApi; }},
        {QStringLiteral("RxOne"), [] { return new RxOneApi; }},
        {QStringLiteral("POS Works"), [] { return new PosWorksApi; }},
    };
    return table;
}

QDateTime at(int hour)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, 0));
}

} // namespace

// How every partner's reads end when they cannot read the whole window,
// each in exactly one Failed answer and its own log line: a window with an
// end that is not a time (read as the whole history otherwise), a result that
// breaks off part-way (the driver hands out the first row and then fails;
// a scripted driver in place of Qt's ODBC plug-in, since no stand-in server
// here breaks off a result), and a connection another reader holds for
// more than a second (the reader touches neither the database nor the
// buffer file the holder may be writing).
class TestOdbcReadEndings : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;

private slots:
    void initTestCase()
    {
        ScriptedSql::install(QStringLiteral("QODBC3"));
        ScriptedSql::Answer answer;
        ScriptedSql::ResultSet rows;
        rows.columns = QStringList{QStringLiteral("InvoiceID"), QStringLiteral("ScriptID")};
        rows.rows = {{1, 1}, {2, 2}, {3, 3}};
        answer.sets = {rows};
        answer.fetchFailsAt = 1;
        answer.error = QStringLiteral("connection reset by peer");
        ScriptedSql::setDefaultAnswer(answer);
        log = std::make_unique<LogCapture>();
    }

    void resultBreaksOff_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("operation");
        for (auto it = partners().cbegin(); it != partners().cend(); ++it) {
            for (const char *operation : {"getScripts", "getScriptsSync", "getInvoices", "extractScriptData"})
                QTest::addRow("%s, %s", qPrintable(it.key()), operation) << it.key() << QString::fromLatin1(operation);
        }
    }

    // No read may take the rows it got for the whole window: every read
    // fails, and an extraction abandons its file.
    void resultBreaksOff()
    {
        QFETCH(QString, partner);
        QFETCH(QString, operation);
        std::unique_ptr<OdbcIntegration> api(partners().value(partner)());
        log->clear();
        const ReadOutcome outcome = runRead(api.get(), operation, at(9), at(12));
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        QVERIFY2(log->contains(QStringLiteral("connection reset by peer")), qPrintable(log->text()));
        QVERIFY(!log->contains(QStringLiteral("COMPLETE")));
        QVERIFY(!QSqlDatabase::contains(api->profile().connectionName));
    }

    void invalidWindow_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fromValid");
        QTest::addColumn<QString>("line");
        for (auto it = partners().cbegin(); it != partners().cend(); ++it) {
            // Held for the rows below: qPrintable alone would point into a
            // temporary gone at the end of its line.
            const QByteArray name = it.key().toUtf8();
            const char *p = name.constData();
            QTest::addRow("%s, invoices, from", p) << it.key() << "getInvoices" << false << "    FAILED: Invalid fromDate";
            QTest::addRow("%s, invoices, to", p) << it.key() << "getInvoices" << true << "    FAILED: Invalid toDate";
            QTest::addRow("%s, scripts, from", p) << it.key() << "getScripts" << false << "     FAILED: Invalid fromDate";
            QTest::addRow("%s, scripts, to", p) << it.key() << "getScripts" << true << "     FAILED: Invalid toDate";
            QTest::addRow("%s, calculator, from", p) << it.key() << "getScriptsSync" << false
                                                      << "     FAILED: Invalid fromDate";
            QTest::addRow("%s, analytics scripts, to", p) << it.key() << "extractScriptData" << true
                                                           << "     FAILED: Invalid toDate";
        }
    }

    // Nothing is prepared: the read fails before it opens the connection.
    void invalidWindow()
    {
        QFETCH(QString, partner);
        QFETCH(QString, operation);
        QFETCH(bool, fromValid);
        QFETCH(QString, line);
        std::unique_ptr<OdbcIntegration> api(partners().value(partner)());
        const QDateTime from = fromValid ? at(9) : QDateTime();
        const QDateTime to = fromValid ? QDateTime() : at(12);
        const int calls = ScriptedSql::calls().size();
        log->clear();
        const ReadOutcome outcome = runRead(api.get(), operation, from, to);
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(ScriptedSql::calls().size(), calls);
        QCOMPARE(log->linesAfter(api->logPrefix(operation, from, to)), QStringList({"     START", line}));
    }

    void connectionHeldElsewhere_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        for (auto it = partners().cbegin(); it != partners().cend(); ++it) {
            // Held for the rows below: qPrintable alone would point into a
            // temporary gone at the end of its line.
            const QByteArray name = it.key().toUtf8();
            const char *p = name.constData();
            QTest::addRow("%s, scripts", p) << it.key() << "getScripts" << "     TIME OUT";
            QTest::addRow("%s, calculator", p) << it.key() << "getScriptsSync" << "     TIME OUT";
            QTest::addRow("%s, invoices", p) << it.key() << "getInvoices" << " TIMED OUT";
            QTest::addRow("%s, patients", p) << it.key() << "extractPatientData" << "     TIME OUT";
            QTest::addRow("%s, analytics scripts", p) << it.key() << "extractScriptData" << "     TIME OUT";
        }
    }

    void connectionHeldElsewhere()
    {
        QFETCH(QString, partner);
        QFETCH(QString, operation);
        QFETCH(QString, line);
        std::unique_ptr<OdbcIntegration> api(partners().value(partner)());
        const int calls = ScriptedSql::calls().size();
        const QString kind = operation == QLatin1String("extractPatientData") ? "Patient" : "Script";
        const QString buffer = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + '/'
            + api->dispensingName() + "_initialBuffer" + kind + ".json";
        QDir().mkpath(QFileInfo(buffer).absolutePath());
        log->clear();
        const LockedRead read = runReadWhileLocked(api.get(), *api->connection().lock, buffer, operation, at(9), at(12));
        QCOMPARE(read.outcome.completed, 0);
        QCOMPARE(read.outcome.failed, 1);
        QVERIFY(read.elapsedMs >= 990);
        QVERIFY(read.bufferUntouched);
        QCOMPARE(ScriptedSql::calls().size(), calls); // nothing ran
        QCOMPARE(log->lines().size(), 1);
        QVERIFY2(log->lines().constFirst().endsWith(line), qPrintable(log->text()));
    }
};

TAVRIN_TEST_MAIN(TestOdbcReadEndings)
#include "test_odbcreadendings.moc"
