#include "odbc/fredapi.h"
#include "odbc/fredstatements.h"
#include "records/integrationitem.h"

#include "fredapitesting.h"
#include "fredfixture.h"
#include "logcapture.h"
#include "recordfields.h"
#include "testenvironment.h"

#include "log/logger.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

namespace {

// Times of day play no part in the script reads' window.
QDateTime windowStart()
{
    return QDateTime(QDate(2024, 3, 1), QTime(23, 30));
}

// Because the window is compared by date only, it covers days 1 to 3 whole. Scripts 8 and 9, dated
// just before and just after, never appear in windowAndJoins.
QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 3), QTime(0, 15));
}

// Minute and second default to zero, so at(5, 10) is 10:00 on day 5 of the fixture's month.
QDateTime at(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
}

// Returns an empty array when the file cannot be opened or does not hold an array. If the file
// cannot be opened, error stays NoError but the default document is not an array, so parsed comes
// out false.
QJsonArray readArray(const QString &path, bool *parsed = nullptr)
{
    QFile file(path);
    QJsonParseError error{};
    const QJsonDocument document = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error)
                                                                   : QJsonDocument();
    if (parsed)
        *parsed = error.error == QJsonParseError::NoError && document.isArray();
    return document.array();
}

// Values are trimmed because CHAR columns arrive padded. A row without the key gives an empty
// string, so the output always has one entry per row.
QStringList values(const QJsonArray &rows, const char *key)
{
    QStringList out;
    for (const QJsonValue &row : rows)
        out << row.toObject().value(QLatin1String(key)).toString().trimmed();
    return out;
}

// Owns every item a read returns and deletes them on destruction, so no test has to free them. ok
// and reason are filled in by runRead.
struct Read
{
    QList<IntegrationItem *> items;
    bool ok = false;
    QString reason;
    ~Read() { qDeleteAll(items); }
    // Gives script numbers in the order returned, which serves both for order checks and as a
    // failure message.
    QStringList numbers() const
    {
        QStringList out;
        for (const IntegrationItem *item : items)
            out << item->scriptNumber();
        return out;
    }
    // Returns the first item with that script number, or nullptr; later duplicates are never
    // reached.
    const IntegrationItem *number(const QString &n) const
    {
        for (const IntegrationItem *item : items) {
            if (item->scriptNumber() == n)
                return item;
        }
        return nullptr;
    }
};

// One read by its operation's name ("getScripts" or "getScriptsSync"),
// waited for on this thread.
void runRead(FredApi &api, const QString &operation, const QDateTime &from, const QDateTime &to, Read &read)
{
    // The sync read's result comes from its return value and the ok flag, with no signal spies
    // involved.
    if (operation == QLatin1String("getScriptsSync")) {
        read.items = api.getScriptsSync(from, to, nullptr, &read.ok);
        return;
    }
    QSignalSpy complete(&api, &IntegrationApi::getScriptsComplete);
    QSignalSpy failed(&api, &IntegrationApi::getScriptsFailed);
    api.getScripts(from, to, true);
    // Waits up to 10 s for one emission of either signal in total.
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() + failed.count() == 1, 10000);
    // The short extra wait and the recount below catch a second emission that arrives late, since
    // a read must signal exactly once.
    QTest::qWait(20);
    QCOMPARE(complete.count() + failed.count(), 1);
    read.ok = complete.count() == 1;
    if (read.ok) {
        // Argument 0 carries the items, and argument 1 must be true for a successful read. For a
        // failure, argument 3 carries the reason.
        read.items = complete.at(0).at(0).value<QList<IntegrationItem *>>();
        QCOMPARE(complete.at(0).at(1).toBool(), true);
    } else {
        read.reason = failed.at(0).at(3).toString();
    }
}

} // namespace

// Fred Dispense's script reads and analytics extractions on the FoxPro
// stand-in: the SQLite ODBC driver under the FoxPro driver's name, reading a
// fixture whose CHAR columns keep their padding.
class TestFredReads : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<LogCapture> log;
    QScopedPointer<FredFixture> fred;
    QScopedPointer<FredApiUnderTest> api;

    // Scripts 1 to 13 carry the quirks checked by scriptMapping: leading spaces in text, doctors
    // coded "NONE" with only a free-text name, a private drug table, odd schedules, a non-numeric
    // quantity and an impossible birth date.
    void fillScripts()
    {
        FredFixture &f = *fred;
        QVERIFY(f.insert("drug", {{"dcode", "MORPH10"}, {"dschedule", "8"}, {"dpacksize", 20}}));
        QVERIFY(f.insert("drugamt", {{"amtdcode", "MORPH10"}, {"tpp", "2000011000036101"}}));
        QVERIFY(f.insert("drugpriv", {{"dcode", "PRIV1"}, {"dschedule", "8A"}}));
        // The schedule " 8" with a leading blank and "S8" below do not count as schedule 8, so
        // scripts 11 and 12 expect IsS8 false. By contrast, "8A" in drugpriv makes script 10
        // expect true.
        QVERIFY(f.insert("drug", {{"dcode", "BLANK8"}, {"dschedule", " 8"}}));
        QVERIFY(f.insert("drug", {{"dcode", "S8DRUG"}, {"dschedule", "S8"}}));
        QVERIFY(f.insert("doctor", {{"drcode", "DOC2"}, {"drfname", ""}, {"drsname", "Empty"}}));

        QVERIFY(f.addScript(1, QDate(2024, 3, 1),
                            {{"sstatus", "O"}, {"sdrugcode", "MORPH10"}, {"sdrugdesc", " Morphine 10mg"}},
                            {{"pfirstname", " Ann"}, {"psex", "M"}, {"pphoneno", "0412 345 678"}}));
        QVERIFY(f.addScript(2, QDate(2024, 3, 3),
                            {{"sdoccode", "NONE"}, {"sdocname", "Dr John Smith"}, {"sstatus", "X"}, {"sdocpresno", "0"}},
                            {{"psex", "m"}, {"pphoneno", "02 9876 5432"}, {"pmedicare", "12345"}}));
        QVERIFY(f.addScript(3, QDate(2024, 3, 2), {{"sdoccode", "NONE"}, {"sdocname", "Dr"}, {"sstatus", "D"}},
                            {{"pphoneno", ""}}));
        QVERIFY(f.addScript(4, QDate(2024, 3, 2), {{"sdoccode", "NONE"}, {"sdocname", "Jane"}}));
        QVERIFY(f.addScript(5, QDate(2024, 3, 2), {{"sdoccode", "NONE"}, {"sdocname", "Dr  John Smith"}}));
        QVERIFY(f.addScript(6, QDate(2024, 3, 2), {{"sdoccode", "DOC2"}, {"sdocname", "Dr Other Person"}}));
        QVERIFY(f.addScript(7, QDate(2024, 3, 2), {{"spharminit", "ZZ"}}));
        QVERIFY(f.addScript(8, QDate(2024, 2, 29)));
        QVERIFY(f.addScript(9, QDate(2024, 3, 4)));
        QVERIFY(f.addScript(10, QDate(2024, 3, 2), {{"sdrugcode", "PRIV1"}}));
        QVERIFY(f.addScript(11, QDate(2024, 3, 2), {{"sdrugcode", "BLANK8"}}));
        QVERIFY(f.addScript(12, QDate(2024, 3, 2), {{"sdrugcode", "S8DRUG"}, {"sqty", "abc"}}));
        QVERIFY(f.addScript(13, QDate(2024, 3, 2)));
        // Script 13 must map this impossible date to a null QDate instead of failing the whole
        // read.
        QVERIFY(f.exec("UPDATE patient SET pbirthdate = '1970-13-45' WHERE pnumber = 13"));
    }

    // Audits of 5 March: the window [10:00, 6 March 00:00) holds scripts 1
    // (twice, one patient) and 20 (a generic, through sgencode); script 2
    // sits on the end, 3 a second before the start, 21 has no drugamt row.
    void fillAudits()
    {
        FredFixture &f = *fred;
        QVERIFY(f.addScript(20, QDate(2024, 3, 5), {{"sgencode", "PANA500"}}));
        QVERIFY(f.exec("UPDATE script SET sdrugcode = 'G' WHERE srxno = 20")); // unpadded, as FoxPro compares
        // NOAMT has no drugamt row, so script 21 gives no line in scriptExtraction, yet its
        // patient still appears in patientExtraction.
        QVERIFY(f.addScript(21, QDate(2024, 3, 5), {{"sdrugcode", "NOAMT"}}));
        // Script 1's two audits give two script lines but only one patient. Script 2's audit
        // equals the end and script 3's is one second before the start, which pins the half-open
        // bounds.
        const QList<QPair<int, QDateTime>> audits = {{1, at(5, 10)}, {1, at(5, 12)}, {20, at(5, 11)},
                                                     {21, at(5, 11)}, {2, at(6, 0)}, {3, at(5, 9, 59, 59)}};
        for (const auto &audit : audits)
            QVERIFY(f.insert("auditrx", {{"srxno", audit.first}, {"sdatetime", audit.second}}));
    }

    // A Fred directory whose tables break one statement: for prepare, the
    // table is gone; for execute, its rows fail while being read.
    QString brokenFred(const QString &how, const QString &name = QString())
    {
        // The folder name falls back to how. An existing folder is returned as it is, so each
        // broken fixture is built once even though several rows ask for it.
        const QString folder = dir.filePath(QStringLiteral("broken-") + (name.isEmpty() ? how : name));
        if (QFileInfo::exists(folder))
            return folder;
        FredFixture broken(folder);
        // A null QString tells the caller that the broken fixture could not be seeded.
        if (!broken.addScript(1, QDate(2024, 3, 2)) || !broken.insert("drugpriv", {{"dcode", "X"}}))
            return {};
        if (how == QLatin1String("prepare")) {
            // With drugpriv and patient gone, the read's statement fails when it is prepared.
            broken.exec("DROP TABLE drugpriv");
            broken.exec("DROP TABLE patient");
        } else if (how == QLatin1String("execute")) {
            broken.exec("DROP TABLE drugpriv");
            // The join reads the key of every row.
            broken.exec("CREATE VIEW drugpriv AS SELECT dcode || abs(-9223372036854775807 - 1) AS dcode, dschedule "
                        "FROM drug");
        } else if (how == QLatin1String("open")) {
            // Putting a directory at the tables file's path makes opening the database fail before
            // any statement is run.
            QFile::remove(broken.tablesFile());
            QDir().mkpath(broken.tablesFile() + QStringLiteral("/not-a-database"));
        }
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false));
        log.reset(new LogCapture);
        // Qt messages are routed through Logger so that the capture created just above sees
        // FredApi's log lines.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY2(fred->isValid(), qPrintable(fred->lastError()));
        fillScripts();
        fillAudits();
    }

    void init()
    {
        // A fresh api per test keeps a path, the enabled and active states, or the lock from one
        // test out of the next.
        api.reset(new FredApiUnderTest);
        api->setPath(fred->folder());
        log->clear();
    }

    void cleanup() { api.reset(); }

    void scriptMapping_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // Row names join script and field, for example "1 PatientSex".
        auto row = [](int script, const char *field, const QVariant &expected) {
            QTest::addRow("%d %s", script, field) << script << QString::fromLatin1(field) << expected;
        };
        row(1, "IntegrationQueueSourceID", "fred-1");
        row(1, "PatientFirstName", "Ann");
        row(1, "PatientLastName", "Patient1");
        row(1, "PatientDateOfBirth", QDate(1970, 1, 2));
        // psex "M" maps to "Male", while script 2's lowercase "m" maps to an empty string, so the
        // match is case-sensitive.
        row(1, "PatientSex", "Male");
        row(1, "PatientAddress", "1 High St");
        row(1, "PatientCity", "Parramatta");
        row(1, "PatientPostCode", "2150");
        row(1, "PatientState", "");
        row(1, "PatientEmail", "pat@example.test");
        row(1, "PatientPhoneNumber", "");
        // A number of the form in pphoneno for script 1 lands in the mobile field and leaves the
        // phone field empty, while script 2's number does the opposite.
        row(1, "PatientMobileNumber", "0412 345 678");
        row(1, "PatientMedicareNumber", "2951234567");
        row(1, "PatientMedicareCardPosition", "1");
        row(1, "DoctorFirstName", "Grace");
        row(1, "DoctorLastName", "Hopper");
        row(1, "DoctorPrescriberNumber", "1234567");
        row(1, "DoctorAddress", "2 Low Rd");
        row(1, "DoctorCity", "Ryde");
        row(1, "DoctorPostCode", "2112");
        row(1, "DoctorWorkPhone", "0298765432");
        row(1, "DoctorEmail", "doc@example.test");
        row(1, "PharmacistFirstName", "Alan");
        row(1, "PharmacistLastName", "Brown");
        row(1, "PharmacistAhpra", "PHA0001234567");
        row(1, "PharmacistDateOfBirth", QDate());
        row(1, "PharmacistRole", 2);
        row(1, "DispensedDate", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        row(1, "MatchName", "MORPH10");
        row(1, "DrugTPP", "2000011000036101");
        row(1, "Quantity", 20.0);
        row(1, "ScriptNumber", "1");
        row(1, "IncomingProductName", "Morphine 10mg");
        // sstatus "O" marks script 1 as owing, "X" marks script 2 as deleted, and "D" marks script
        // 3 as deferred.
        row(1, "IsOwing", true);
        row(1, "IsDeferred", false);
        row(1, "IsDeleted", false);
        row(1, "IsS8", true);
        row(1, "PBSItemCode", "1234A");
        row(2, "PatientSex", "");
        row(2, "PatientPhoneNumber", "02 9876 5432");
        row(2, "PatientMobileNumber", "");
        row(2, "PatientMedicareNumber", "12345");
        row(2, "PatientMedicareCardPosition", "5");
        // With doctor code "NONE", the name comes from sdocname with the leading title dropped.
        // For script 2 the two remaining words become the first and last names.
        row(2, "DoctorFirstName", "John");
        row(2, "DoctorLastName", "Smith");
        // A prescriber number of "0" maps to an empty string.
        row(2, "DoctorPrescriberNumber", "");
        row(2, "DoctorAddress", "");
        row(2, "IsDeleted", true);
        row(2, "IsOwing", false);
        // For scripts 3 to 5: a title alone leaves both names empty, a single word becomes the
        // first name, and a double space after the title puts the whole remainder in the last
        // name.
        row(3, "DoctorFirstName", "");
        row(3, "DoctorLastName", "");
        row(3, "IsDeferred", true);
        row(3, "PatientPhoneNumber", "");
        row(3, "PatientMobileNumber", "");
        row(4, "DoctorFirstName", "Jane");
        row(4, "DoctorLastName", "");
        row(5, "DoctorFirstName", "");
        row(5, "DoctorLastName", "John Smith");
        // DOC2 is found in the doctor table, so the names come from there and not from sdocname:
        // an empty first name and "Empty" as the last name.
        row(6, "DoctorFirstName", "");
        row(6, "DoctorLastName", "Empty");
        // The initials ZZ match no pharmacist, so every pharmacist field is empty.
        row(7, "PharmacistFirstName", "");
        row(7, "PharmacistAhpra", "");
        row(10, "IsS8", true);
        row(10, "DrugTPP", "");
        row(11, "IsS8", false);
        row(12, "IsS8", false);
        // A quantity of "abc" maps to 0.0 instead of failing the read.
        row(12, "Quantity", 0.0);
        row(13, "PatientDateOfBirth", QDate());
    }

    // Every row repeats a full sync read on the fresh api. scriptFields maps a field name to an
    // accessor, and a name missing from it fails before the lookup.
    void scriptMapping()
    {
        QFETCH(int, script);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        Read read;
        runRead(*api, QStringLiteral("getScriptsSync"), windowStart(), windowEnd(), read);
        QVERIFY(read.ok);
        const IntegrationItem *item = read.number(QString::number(script));
        QVERIFY2(item, qPrintable(read.numbers().join(' ')));
        QVERIFY(scriptFields().contains(field));
        QCOMPARE(scriptFields().value(field)(item), expected);
    }

    // The window by date only, in script number order; the sync read keeps
    // the script whose pharmacist has no pharmdet row.
    void windowAndJoins_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("polling read") << "getScripts"
                                      << QStringList({"1", "2", "3", "4", "5", "6", "10", "11", "12", "13"});
        QTest::newRow("sync read") << "getScriptsSync"
                                   << QStringList({"1", "2", "3", "4", "5", "6", "7", "10", "11", "12", "13"});
    }

    void windowAndJoins()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, numbers);
        Read read;
        // The polling read drops script 7 and leaves script 1's pbsItemCode empty, whereas the
        // sync read keeps script 7 and fills the code.
        runRead(*api, operation, windowStart(), windowEnd(), read);
        QVERIFY(read.ok);
        QCOMPARE(read.numbers(), numbers);
        const QString prefix = api->logPrefix(operation, windowStart(), windowEnd());
        // Exactly the START and COMPLETE lines may follow this read's prefix.
        QCOMPARE(log->linesAfter(prefix), QStringList({"    START", "    COMPLETE"}));
        QVERIFY(log->contains(QStringLiteral("Debug: FredApi::setupDB: Attempting connection...")));
        QCOMPARE(read.number(QStringLiteral("1"))->pbsItemCode(),
                 operation == QLatin1String("getScriptsSync") ? QStringLiteral("1234A") : QString());
        // Each read makes its connection on its own thread and removes it.
        QVERIFY(!QSqlDatabase::contains(QLatin1String(FredApi::connectionNameText)));
    }

    // A new path reaches the next read.
    void newPathAppliesToTheNextRead()
    {
        // The second fixture holds only script 77, so any script from the first folder in the
        // second read would show that the old path was still in use.
        FredFixture other(dir.filePath(QStringLiteral("other")));
        QVERIFY(other.addScript(77, QDate(2024, 3, 2)));
        Read first;
        runRead(*api, QStringLiteral("getScriptsSync"), windowStart(), windowEnd(), first);
        api->setPath(other.folder());
        Read second;
        runRead(*api, QStringLiteral("getScriptsSync"), windowStart(), windowEnd(), second);
        QCOMPARE(second.numbers(), QStringList({"77"}));
        // Two connection attempts show that the second read opened its own connection instead of
        // reusing the first.
        QCOMPARE(log->lines().filter(QStringLiteral("Attempting connection...")).size(), 2);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("deactivates");
        // Each failure is listed for both reads. deactivates is true only for the prepare and
        // execute failures.
        for (const char *operation : {"getScripts", "getScriptsSync"}) {
            auto row = [&](const char *failure, const char *line, bool deactivates) {
                QTest::addRow("%s, %s", operation, failure) << operation << failure << line << deactivates;
            };
            row("lock held", " TIMED OUT", false);
            row("no Fred directory", "    FAILED: Invalid Fred Directory", false);
            row("invalid from", "    FAILED: Invalid fromDate", false);
            row("invalid to", "    FAILED: Invalid toDate", false);
            row("tables do not open", "    FAILED: Database Failed to open - ", false);
            row("statement refused", "    FAILED: Unable to prepare query: FredApi::getScripts()", true);
            row("execution fails", "    FAILED: Failed to execute statement - ", true);
        }
    }

    // A failed read is reported as failed, never as no scripts; only a
    // statement the tables refuse deactivates the integration.
    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        QFETCH(QString, line);
        QFETCH(bool, deactivates);
        QDateTime from = windowStart();
        QDateTime to = windowEnd();
        if (failure == QLatin1String("no Fred directory"))
            api->setPath(dir.filePath(QStringLiteral("nowhere")));
        else if (failure == QLatin1String("invalid from"))
            from = QDateTime();
        else if (failure == QLatin1String("invalid to"))
            to = QDateTime();
        else if (failure == QLatin1String("tables do not open"))
            api->setPath(brokenFred(QStringLiteral("open")));
        else if (failure == QLatin1String("statement refused"))
            api->setPath(brokenFred(QStringLiteral("prepare")));
        else if (failure == QLatin1String("execution fails"))
            api->setPath(brokenFred(QStringLiteral("execute")));
        // The api is made active first, so that any deactivation can be seen afterwards.
        api->setEnabled(true);
        api->setActive(true);
        // The log is cleared after setup so that only this read's lines are counted.
        log->clear();
        const bool locked = failure == QLatin1String("lock held");
        // This thread holds the connection lock, so the read has to give up waiting for it. The
        // lock is released once runRead has returned.
        if (locked)
            api->connectionLock().lock();
        Read read;
        runRead(*api, operation, from, to, read);
        if (locked)
            api->connectionLock().unlock();
        QVERIFY(!read.ok);
        QVERIFY(read.items.isEmpty());
        const QString prefix = api->logPrefix(operation, from, to);
        // The failure line must appear exactly once under this read's prefix.
        QVERIFY2(log->lines().filter(prefix + line).size() == 1, qPrintable(log->text()));
        QVERIFY(!log->contains(QStringLiteral("COMPLETE")));
        if (operation == QLatin1String("getScripts"))
            QVERIFY2(line.trimmed().startsWith(read.reason.left(20)), qPrintable(read.reason));
        QTest::qWait(50); // a deactivation is posted to this thread
        QCOMPARE(api->isActive(), !deactivates);
        QCOMPARE(log->lines().contains(QStringLiteral("FRED integration deactivated")), deactivates);
        // Whatever the failure, the named connection is removed and the lock is free again
        // afterwards.
        QVERIFY(!QSqlDatabase::contains(QLatin1String(FredApi::connectionNameText)));
        QVERIFY(api->connectionLock().try_lock());
        api->connectionLock().unlock();
    }

    // The 60-day calculator reads on a worker: the deactivation it causes
    // lands on the object's own thread.
    void deactivationLandsOnTheMainThread()
    {
        api->setPath(brokenFred(QStringLiteral("prepare")));
        api->setEnabled(true);
        api->setActive(true);
        QThread *changedOn = nullptr;
        // DirectConnection records the thread that emits activeChanged. The emission must happen
        // on the test thread, not on the worker that ran the read.
        connect(api.data(), &IntegrationApi::activeChanged, this, [&] { changedOn = QThread::currentThread(); },
                Qt::DirectConnection);
        const QFuture<bool> read = QtConcurrent::run([this] {
            bool ok = true;
            // The items are deleted on the worker, since nothing else owns them.
            qDeleteAll(api->getScriptsSync(windowStart(), windowEnd(), nullptr, &ok));
            return ok;
        });
        QTRY_VERIFY(read.isFinished());
        QVERIFY(!read.result());
        QTRY_VERIFY(!api->isActive());
        QCOMPARE(changedOn, QThread::currentThread());
    }

    void patientExtraction_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::addColumn<QStringList>("patients");
        // The audits in [at(5, 10), at(6, 0)) belong to scripts 1, 20 and 21, which gives patients
        // 1, 20 and 21. The initial upload also includes patients whose scripts have no audit.
        QTest::newRow("window") << false << QStringList({"1", "20", "21"});
        QTest::newRow("initial upload") << true
                                        << QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                                        "12", "13", "20", "21"});
    }

    // Patients of the audited scripts of [from, to), each once; the initial
    // upload reads every patient.
    void patientExtraction()
    {
        QFETCH(bool, initial);
        QFETCH(QStringList, patients);
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        api->extractPatientData(at(5, 10), at(6, 0), initial, nullptr, QStringLiteral("token"));
        QTRY_COMPARE(complete.count(), 1);
        // Argument 2 is the end of the window, 3 echoes initial, 4 names the data, 5 names the
        // source and 6 carries the token.
        QCOMPARE(complete.at(0).at(2).toDateTime(), at(6, 0));
        QCOMPARE(complete.at(0).at(3).toBool(), initial);
        QCOMPARE(complete.at(0).at(4).toString(), QStringLiteral("patient"));
        QCOMPARE(complete.at(0).at(5).toString(), QStringLiteral("fred"));
        QCOMPARE(complete.at(0).at(6).toString(), QStringLiteral("token"));
        bool parsed = false;
        const QJsonArray rows = readArray(api->patientFile().fileName(), &parsed);
        QVERIFY(parsed);
        QStringList numbers = values(rows, "PNUMBER");
        // The numbers are sorted by value, since as text "10" would sort before "2".
        std::sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        QCOMPARE(numbers, patients);
        const QJsonObject first = rows.at(0).toObject();
        QCOMPARE(first.size(), 53);
        // Text as the SQL layer gives it: padding kept, dates as ISO dates.
        QCOMPARE(first.value(QStringLiteral("PFIRSTNAME")).toString().size(), 20);
        QVERIFY(first.value(QStringLiteral("PBIRTHDATE")).isString());
        // The prefix shows the end of the window as a date.
        const QString prefix = QStringLiteral("FredApi::extractPatientData(2024-03-06, patient data)      ");
        // The first line after the prefix is the statement: the whole table for the initial
        // upload, otherwise FredStatements::extractPatients for the window. The check therefore
        // follows any change to that statement.
        QCOMPARE(log->linesAfter(prefix).first(), QStringLiteral("Executing query ")
                                         + (initial ? QStringLiteral("SELECT * FROM patient")
                                                    : FredStatements::extractPatients(at(5, 10), at(6, 0))));
        QVERIFY(log->lines().contains(prefix + QStringLiteral("COMPLETE")));
    }

    // Scripts audited in [from, to), once per audit; a generic ('G') finds
    // its drugamt row through sgencode; no drugamt row, no line.
    void scriptExtraction()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        // initial is true here, yet the script extraction still reads only the window.
        api->extractScriptData(at(5, 10), at(6, 0), true, nullptr, QStringLiteral("token"));
        QTRY_COMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(3).toBool(), true); // passed on, the window still read
        QCOMPARE(complete.at(0).at(4).toString(), QStringLiteral("script"));
        const QJsonArray rows = readArray(api->scriptFile().fileName());
        QStringList numbers = values(rows, "SRXNO");
        numbers.sort();
        // Script 1 gives one line per audit. Script 21 is dropped for lack of a drugamt row, and
        // scripts 2 and 3 fall outside the window.
        QCOMPARE(numbers, QStringList({"1", "1", "20"}));
        for (const QJsonValue &row : rows) {
            const QJsonObject object = row.toObject();
            if (object.value(QStringLiteral("SRXNO")).toString() == QLatin1String("20")) {
                // TPP is padded like any CHAR column, while SDATETIME is written with milliseconds
                // and no zone.
                QCOMPARE(object.value(QStringLiteral("TPP")).toString().trimmed(), QStringLiteral("1000011000036100"));
                QCOMPARE(object.value(QStringLiteral("SDATETIME")).toString(), QStringLiteral("2024-03-05T11:00:00.000"));
            }
            QVERIFY(object.value(QStringLiteral("SQTY")).isString());
        }
        QVERIFY(log->lines().contains(QStringLiteral("FredApi::extractScriptData(2024-03-06, patient data)      COMPLETE")));
    }

    void emptyWindowGivesAnEmptyArray()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        // No audit falls in this window.
        api->extractScriptData(at(20, 0), at(21, 0), false, nullptr, QString());
        QTRY_COMPARE(complete.count(), 1);
        QFile file(api->scriptFile().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An empty result is still written as a complete empty array, not as an empty file.
        QCOMPARE(file.readAll(), QByteArray("[]"));
        QVERIFY(log->lines().last().endsWith(QLatin1String("      COMPLETE")));
    }

    void extractionFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("lock held") << "lock held" << "TIMED OUT";
        QTest::newRow("no Fred directory") << "no Fred directory" << "FAILED: Invalid Fred Directory";
        QTest::newRow("invalid from, initial upload") << "invalid from" << "FAILED: Invalid fromDate";
        QTest::newRow("tables do not open") << "open" << "FAILED: Database Failed to open - ";
        QTest::newRow("statement refused") << "prepare" << "FAILED: Unable to prepare query - ";
    }

    // Every failure is reported as failed; one that held the lock leaves
    // the file alone, a later one abandons it.
    void extractionFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, line);
        QDateTime from = at(5, 10);
        if (failure == QLatin1String("no Fred directory"))
            api->setPath(dir.filePath(QStringLiteral("nowhere")));
        else if (failure == QLatin1String("invalid from"))
            from = QDateTime();
        else if (failure != QLatin1String("lock held"))
            api->setPath(brokenFred(failure));
        // A file written in advance shows whether a failed extraction touches the previous output.
        QFile previous(api->patientFile().fileName());
        QVERIFY(QDir().mkpath(QFileInfo(previous).absolutePath()));
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("[{\"PNUMBER\":\"kept\"}]");
        previous.close();
        log->clear();
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        QSignalSpy failed(api.data(), &IntegrationApi::dataExtractionFailed);
        const bool locked = failure == QLatin1String("lock held");
        if (locked)
            api->connectionLock().lock();
        api->extractPatientData(from, at(6, 0), true, nullptr, QStringLiteral("token"));
        if (locked)
            api->connectionLock().unlock();
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(complete.count(), 0);
        const QString prefix = QStringLiteral("FredApi::extractPatientData(2024-03-06, patient data)      ");
        QVERIFY2(log->lines().filter(prefix + line).size() == 1, qPrintable(log->text()));
        QVERIFY(!log->contains(QStringLiteral("COMPLETE")));
        QFile file(api->patientFile().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With the lock held, nothing follows the failure line and the old file survives. Every
        // other failure has already logged its query and left only the opening bracket.
        if (locked) {
            QCOMPARE(log->linesAfter(prefix).size(), 1);
            QCOMPARE(file.readAll(), QByteArray("[{\"PNUMBER\":\"kept\"}]"));
        } else {
            QCOMPARE(log->linesAfter(prefix).first(), QStringLiteral("Executing query SELECT * FROM patient"));
            QCOMPARE(file.readAll(), QByteArray("["));
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredReads)
#include "test_fredreads.moc"
