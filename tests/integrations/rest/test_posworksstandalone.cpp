/*
 * Tests PosWorksStandalone against invoice XML files written into fresh folders under a temporary
 * directory, each with a chosen modification time. Most tests call the static readInvoiceFolder()
 * through readFolder(), with the TableFred fake answering product lookups and recording which were
 * asked; the Read helper then owns the returned items. Other tests drive a PosWorksStandalone
 * instance through its getInvoices() signals, settings and activation. One reads through a real
 * FredApi on tables built by FredFixture, and the last talks to a NetworkManager through a raw
 * peer. init() resets the fake, the captured log and the settings file before every test.
 */
#include "database/database.h"
#include "network/networkmanager.h"
#include "odbc/fredapi.h"
#include "rest/posworksstandalone.h"
#include "settings/appsettings.h"

#include "fredfixture.h"
#include "logcapture.h"
#include "peertestkit.h"
#include "tablefred.h"
#include "testenvironment.h"

#include "log/logger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The window used by every read runs from 14:00 on 5 March to 09:00 on 7 March; dates_data() shows
// only the days count, so any modification time from 5 March 00:00 to the end of 7 March is
// inside.
QDateTime windowFrom()
{
    return QDateTime(QDate(2024, 3, 5), QTime(14, 0));
}

QDateTime windowTo()
{
    return QDateTime(QDate(2024, 3, 7), QTime(9, 0));
}

// Builds a complete invoice: address should hold four comma-separated parts for street, city,
// state and post code, and lines is inserted verbatim between the LineItems tags. By default it
// has one line whose DrugId 9300001 the fake knows.
QByteArray invoiceXml(const QByteArray &number, const QByteArray &address = "1 High St,Sydney,NSW,2000",
                      const QByteArray &lines = "<LineItem><DrugId>9300001</DrugId><DrugName>Pack</DrugName>"
                                                "<Quantity>2</Quantity></LineItem>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PurchaseInvoice><OrderDate>2024-03-01</OrderDate>"
           "<OrderNumber>" + number + "</OrderNumber><Supplier><Name>Wholesaler</Name><Address>" + address
        + "</Address><Phone>0290000000</Phone><EmailAddress>orders@example.test</EmailAddress></Supplier>"
          "<LineItems>" + lines + "</LineItems></PurchaseInvoice>\n";
}

// Holds one read's result and owns its items: the destructor deletes them, so a test must not
// delete them itself.
struct Read
{
    QList<IntegrationInvoiceItem *> items;
    bool failed = false;
    ~Read() { qDeleteAll(items); }
    QStringList numbers() const
    {
        QStringList out;
        for (const IntegrationInvoiceItem *item : items)
            out << item->invoiceNumber();
        return out;
    }
};

} // namespace

// POS Works Standalone's invoice files: real XML files in a temporary
// folder with their modification times set, read against Fred Dispense as
// a table of answers and, once, the real one on its FoxPro stand-in.
class TestPosWorksStandalone : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<LogCapture> log;
    TableFred fake;
    int folders = 0;

    // The counter lives on the test object, which persists across test functions and data rows, so
    // each call gives a folder no earlier test wrote to.
    QString newFolder()
    {
        const QString folder = dir.filePath(QStringLiteral("invoices-%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    static bool write(const QString &path, const QByteArray &bytes, const QDateTime &modified)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The bytes are written and the file closed before its time is set, so the write cannot
        // move the modification time afterwards.
        file.write(bytes);
        file.close();
        // Reopened ReadWrite because WriteOnly alone would truncate the file just written, and
        // setFileTime needs an open file.
        return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

    // Moves the item pointers into read, which from then on owns and frees them.
    void readFolder(const QString &folder, Read &read)
    {
        const ReadResult<IntegrationInvoiceItem> result =
            PosWorksStandalone::readInvoiceFolder(folder, windowFrom(), windowTo(), &fake);
        read.items = result.items;
        read.failed = result.failed;
    }

    // Resets the fake, including its record of asked lookups, and teaches it one product: DrugId
    // 9300001 maps to code PANA500 with pack size 100, a TPP and schedule "2". lookups() overrides
    // the schedule per row.
    void useFake()
    {
        fake = TableFred();
        fake.codes.insert(QStringLiteral("9300001"), QStringLiteral("PANA500"));
        fake.packs.insert(QStringLiteral("PANA500"), 100);
        fake.tpps.insert(QStringLiteral("PANA500"), QStringLiteral("1000011000036100"));
        fake.schedules.insert(QStringLiteral("PANA500"), QStringLiteral("2"));
    }

private slots:
    void initTestCase()
    {
        // The capture exists before the handler is installed, so messages from the first test on
        // are available to the log assertions.
        log.reset(new LogCapture);
        qInstallMessageHandler(Logger::loggerMessageHandler);
    }

    void init()
    {
        useFake();
        log->clear();
        // Removing the settings file makes loadSettings() in each test start from default values.
        QFile::remove(TestEnvironment::settingsFilePath());
    }

    // Which entries are files of invoices, and in which order.
    void listing()
    {
        // Only lowercase .xml names that are not hidden count: c.XML, .hidden.xml and d.xml.txt
        // must not appear. x.xml and old.xml are directories, so their times are set with the
        // external touch command instead of write().
        const QString folder = newFolder();
        const QDateTime inWindow(QDate(2024, 3, 6), QTime(12, 0));
        QVERIFY(write(folder + "/b.xml", invoiceXml("B"), inWindow));
        QVERIFY(write(folder + "/A.xml", invoiceXml("A"), inWindow));
        QVERIFY(write(folder + "/c.XML", invoiceXml("upper"), inWindow));
        QVERIFY(write(folder + "/.hidden.xml", invoiceXml("hidden"), inWindow));
        QVERIFY(write(folder + "/d.xml.txt", invoiceXml("text"), inWindow));
        QVERIFY(QDir().mkpath(folder + "/x.xml"));
        QCOMPARE(QProcess::execute(QStringLiteral("touch"), {"-d", "2024-03-06 12:00", folder + "/x.xml"}), 0);
        QVERIFY(QDir().mkpath(folder + "/old.xml"));
        QCOMPARE(QProcess::execute(QStringLiteral("touch"), {"-d", "2024-03-01 12:00", folder + "/old.xml"}), 0);
        Read read;
        readFolder(folder, read);
        QVERIFY(!read.failed);
        // A.xml comes before b.xml although it was written after it, so the result follows the
        // names, not the order of writing.
        QCOMPARE(read.numbers(), QStringList({"A", "B"}));
        // The folder named like a file in the window is opened, fails and is
        // passed over; the one out of the window is never opened.
        QCOMPARE(log->lines().filter(QStringLiteral("PosWorksStandalone::readInvoiceFolder Error opening file: ")
                                     + folder + "/x.xml").size(), 1);
        // No other entry, old.xml included, produced an open error.
        QCOMPARE(log->lines().filter(QStringLiteral("Error opening file")).size(), 1);
    }

    // A file is read when its modification date lies in the window's days;
    // its OrderDate plays no part.
    void dates_data()
    {
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<bool>("read");
        // Before windowFrom()'s 14:00 yet on its day, so still read; likewise the next row lies
        // after windowTo()'s 09:00 but on its day.
        QTest::newRow("on from's day, before its time") << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1)) << true;
        QTest::newRow("on to's day, after its time") << QDateTime(QDate(2024, 3, 7), QTime(23, 59)) << true;
        // One second before 5 March and midnight at the start of 8 March bound the window from
        // outside.
        QTest::newRow("the day before") << QDateTime(QDate(2024, 3, 4), QTime(23, 59, 59)) << false;
        QTest::newRow("the day after") << QDateTime(QDate(2024, 3, 8), QTime(0, 0)) << false;
    }

    void dates()
    {
        QFETCH(QDateTime, modified);
        QFETCH(bool, read);
        const QString folder = newFolder();
        QVERIFY(write(folder + "/one.xml", invoiceXml("1"), modified));
        Read result;
        readFolder(folder, result);
        QCOMPARE(result.items.size(), read ? 1 : 0);
    }

    void reader_data()
    {
        // Each row gives one file's bytes, whether it should yield a record, which field to check
        // and the expected text; for rows without a record, expected is instead a substring of the
        // logged error.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QByteArray valid = invoiceXml("INV-1");
        QTest::newRow("valid, source id") << valid << true << "source" << "PosWorksStandalone-INV-1";
        QTest::newRow("valid, date") << valid << true << "date" << "2024-03-01T00:00:00";
        QTest::newRow("valid, supplier") << valid << true << "supplier" << "Wholesaler|0290000000|orders@example.test";
        // Half a valid document stops inside an element and an empty file has no root at all; both
        // are reported as the document ending early.
        QTest::newRow("truncated") << valid.left(valid.size() / 2) << false << "" << "Premature end of document";
        QTest::newRow("empty") << QByteArray() << false << "" << "Premature end of document";
        QTest::newRow("not well-formed") << QByteArray("<PurchaseInvoice><OrderNumber>1</Order></PurchaseInvoice>")
                                         << false << "" << "Opening and ending tag mismatch";
        // OrderNumber is read as plain text, so a child element inside it is an error that drops
        // the whole file.
        QTest::newRow("text element with a child")
            << QByteArray("<I><OrderNumber>1<b>x</b></OrderNumber></I>") << false << ""
            << "Expected character data";
        QTest::newRow("no OrderNumber") << QByteArray("<I><OrderDate>2024-03-01</OrderDate></I>") << false << ""
                                       << "no OrderNumber";
        // The OrderDate and second OrderNumber inside Supplier are not taken for the invoice: the
        // number stays 7 and the date stays invalid, yet the file still yields a record.
        QTest::newRow("OrderDate after Supplier")
            << QByteArray("<I><OrderNumber>7</OrderNumber><Supplier><Name>S</Name><OrderDate>2024-03-01</OrderDate>"
                          "<OrderNumber>8</OrderNumber></Supplier></I>")
            << true << "date+number" << "invalid|7";
        QTest::newRow("address of four parts") << invoiceXml("1", "1 High St,Sydney,NSW,2000") << true << "address"
                                               << "1 High St|Sydney|NSW|2000";
        // Blanks after the commas are kept as part of each field.
        QTest::newRow("address with blanks") << invoiceXml("1", "1 High St, Sydney, NSW, 2000") << true << "address"
                                             << "1 High St| Sydney| NSW| 2000";
        // The empty part is dropped: the later parts move up a field.
        QTest::newRow("address with ,,") << invoiceXml("1", "1 High St,,NSW,2000") << true << "address"
                                         << "1 High St|NSW|2000|";
        // A LineItem with no Quantity is dropped entirely while the next line still comes through,
        // so only "222 Second 3" remains.
        QTest::newRow("LineItem without Quantity")
            << invoiceXml("1", "a,b,c,d",
                          "<LineItem><DrugId>111</DrugId><DrugName>First</DrugName></LineItem>"
                          "<LineItem><DrugId>222</DrugId><DrugName>Second</DrugName><Quantity>3</Quantity></LineItem>")
            << true << "lines" << "222 Second 3";
        // An unparsable Quantity keeps the line with quantity 0; the absent DrugName leaves an
        // empty product name, hence the two spaces, and DrugId 111, unknown to the fake, stays the
        // match name.
        QTest::newRow("quantity not a number")
            << invoiceXml("1", "a,b,c,d", "<LineItem><DrugId>111</DrugId><Quantity>two</Quantity></LineItem>") << true
            << "lines" << "111  0";
        // The encoding in the declaration is honoured: the one Latin-1 byte must come out as the
        // same character the expected UTF-8 string holds.
        QTest::newRow("ISO-8859-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><I><OrderNumber>1</OrderNumber>"
                          "<Supplier><Name>Caf\xe9</Name></Supplier></I>")
            << true << "name" << QString::fromUtf8("Caf\xc3\xa9");
        // Each entity repeats the one before it ten times, so e stands for 10,000 copies of a's
        // text; the reader must stop with an expansion-limit error instead of building it.
        QTest::newRow("entity bomb")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE I [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                          "<I><OrderNumber>&e;</OrderNumber></I>")
            << false << "" << "entity expansion limit";
        // The external reference leaves OrderNumber with no value, so the file is rejected for
        // lacking one.
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE I [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                          "<I><OrderNumber>&x;</OrderNumber></I>")
            << false << "" << "no OrderNumber"; // never resolved, so never read
    }

    void reader()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, record);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const QString folder = newFolder();
        // next.xml sorts after invoice.xml and is always valid and in the window, so every row can
        // check that a bad file does not end the folder's read.
        QVERIFY(write(folder + "/invoice.xml", xml, QDateTime(QDate(2024, 3, 6), QTime(10, 0))));
        QVERIFY(write(folder + "/next.xml", invoiceXml("NEXT"), QDateTime(QDate(2024, 3, 6), QTime(10, 0))));
        Read read;
        readFolder(folder, read);
        // A bad file is logged and skipped; it never marks the whole read as failed.
        QVERIFY(!read.failed);
        // The file after it is read whatever became of this one.
        QCOMPARE(read.numbers().last(), QStringLiteral("NEXT"));
        QCOMPARE(read.items.size(), record ? 2 : 1);
        if (!record) {
            // The bad file must produce exactly one error line, and that line must contain the
            // row's expected text.
            const QStringList errors = log->lines().filter(QStringLiteral("PosWorksStandalone::readInvoiceFolder ERROR:"));
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().contains(expected), qPrintable(errors.first()));
            return;
        }
        const IntegrationInvoiceItem *item = read.items.first();
        // The field column chooses which properties of the first record are joined into one string
        // for the single comparison below.
        QString actual;
        if (field == QLatin1String("source"))
            actual = item->invoiceSourceID();
        else if (field == QLatin1String("date"))
            actual = item->dateReceived().toString(Qt::ISODate);
        else if (field == QLatin1String("supplier"))
            actual = QStringList({item->supplierOrganisationName(), item->supplierWorkPhone(), item->supplierEmail()}).join('|');
        else if (field == QLatin1String("date+number"))
            actual = (item->dateReceived().isValid() ? QStringLiteral("valid") : QStringLiteral("invalid")) + '|'
                + item->invoiceNumber();
        else if (field == QLatin1String("address"))
            actual = QStringList({item->supplierAddress(), item->supplierCity(), item->supplierState(),
                                  item->supplierPostCode()})
                         .join('|');
        else if (field == QLatin1String("name"))
            actual = item->supplierOrganisationName();
        else if (field == QLatin1String("lines")) {
            QStringList lines;
            for (const IntegrationInvoiceLine &line : item->productLines())
                lines << QStringLiteral("%1 %2 %3").arg(line.MatchName, line.IncomingProductName).arg(line.Quantity);
            actual = lines.join(QLatin1Char(';'));
        }
        QCOMPARE(actual, expected);
    }

    // The lines through Fred's lookups, in the order pack size, TPP, schedule.
    void lookups_data()
    {
        // Schedules "8" and "8A" set the flag; "S8" as written, "4" and an empty schedule do not.
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<bool>("s8");
        QTest::newRow("8") << "8" << true;
        QTest::newRow("8A") << "8A" << true;
        QTest::newRow("4") << "4" << false;
        QTest::newRow("S8") << "S8" << false;
        QTest::newRow("none") << "" << false;
    }

    void lookups()
    {
        QFETCH(QString, schedule);
        QFETCH(bool, s8);
        // Replaces only the schedule useFake() gave PANA500; code, pack size and TPP stay as set
        // there.
        fake.schedules.insert(QStringLiteral("PANA500"), schedule);
        const QString folder = newFolder();
        QVERIFY(write(folder + "/i.xml",
                      invoiceXml("1", "a,b,c,d",
                                 "<LineItem><DrugId>9300001</DrugId><DrugName>Known</DrugName><Quantity>2</Quantity></LineItem>"
                                 "<LineItem><DrugId>9399999</DrugId><DrugName>Unknown</DrugName><Quantity>2</Quantity></LineItem>"),
                      QDateTime(QDate(2024, 3, 6), QTime(10, 0))));
        Read read;
        readFolder(folder, read);
        // Copied by value, because the items themselves are freed when read goes out of scope.
        const QList<IntegrationInvoiceLine> lines = read.items.at(0)->productLines();
        QCOMPARE(lines.at(0).MatchName, QStringLiteral("PANA500"));
        // The quantity is multiplied by the pack size: 2 × 100 = 200. The unknown line below keeps
        // its raw 2.
        QCOMPARE(lines.at(0).Quantity, 200.0);
        QCOMPARE(lines.at(0).ProductTPP, QStringLiteral("1000011000036100"));
        QCOMPARE(lines.at(0).S8, s8);
        // A DrugId the fake cannot map stays as the match name, with no TPP and the flag unset.
        QCOMPARE(lines.at(1).MatchName, QStringLiteral("9399999"));
        QCOMPARE(lines.at(1).Quantity, 2.0);
        QCOMPARE(lines.at(1).ProductTPP, QString());
        QCOMPARE(lines.at(1).S8, false);
        // The unknown line asks only "code": once a code is missing, no pack, TPP or schedule
        // lookup follows.
        QCOMPARE(fake.asked, QStringList({"code", "pack", "tpp", "schedule", "code"}));
    }

    // A file over the cap is passed over unread; the others are read.
    void oversizedFileIsSkipped()
    {
        const QString folder = newFolder();
        const QDateTime inWindow(QDate(2024, 3, 6), QTime(10, 0));
        QVERIFY(write(folder + "/a.xml", invoiceXml("A"), inWindow));
        QFile big(folder + "/big.xml");
        // resize() makes the file one byte over maxFileBytes without writing content, and its time
        // lies inside the window, so only the size can exclude it.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(PosWorksStandalone::maxFileBytes + 1));
        QVERIFY(big.setFileTime(inWindow, QFileDevice::FileModificationTime));
        big.close();
        Read read;
        readFolder(folder, read);
        QVERIFY(!read.failed);
        QCOMPARE(read.numbers(), QStringList({"A"}));
        // The skip is logged once with the file's full path.
        QCOMPARE(log->lines().filter(QStringLiteral("PosWorksStandalone::readInvoiceFolder Skipped file over the size limit: ")
                                     + folder + "/big.xml").size(), 1);
    }

    // Missing folder, empty path, Fred's tables unreadable: the poll fails.
    void pollFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file, not a folder") << "file";
        QTest::newRow("empty path") << "empty";
        QTest::newRow("Fred unreadable") << "fred";
    }

    void pollFailures()
    {
        QFETCH(QString, failure);
        QString folder = newFolder();
        QVERIFY(write(folder + "/i.xml", invoiceXml("1"), QDateTime(QDate(2024, 3, 6), QTime(10, 0))));
        // Each failure is set up on a folder that otherwise holds one valid file in the window, so
        // the failure itself is the only reason for the poll to fail.
        if (failure == QLatin1String("missing"))
            folder += QStringLiteral("/gone");
        else if (failure == QLatin1String("file"))
            folder += QStringLiteral("/i.xml");
        else if (failure == QLatin1String("empty"))
            folder.clear();
        else
            fake.unreadable = true;
        // The instance is given the fake, so its unreadable flag makes the lookups fail during the
        // poll.
        PosWorksStandalone api(&fake);
        api.setDirectoryPath(folder);
        QSignalSpy complete(&api, &IntegrationApi::getInvoicesComplete);
        QSignalSpy failed(&api, &IntegrationApi::getInvoicesFailed);
        api.getInvoices(windowFrom(), windowTo(), false);
        // getInvoices() answers asynchronously: QTRY waits until exactly one of the two signals
        // has fired, and the next check requires that one to be the failure.
        QTRY_COMPARE(complete.count() + failed.count(), 1);
        QCOMPARE(failed.count(), 1);
    }

    void pollAnswersOnTheMainThread()
    {
        const QString folder = newFolder();
        QVERIFY(write(folder + "/i.xml", invoiceXml("1"), QDateTime(QDate(2024, 3, 6), QTime(10, 0))));
        PosWorksStandalone api(&fake);
        api.setDirectoryPath(folder);
        QThread *answeredOn = nullptr;
        QList<IntegrationInvoiceItem *> items;
        // The lambda has this as context, so it runs on the test object's thread; it records that
        // thread and keeps the item list.
        connect(&api, &IntegrationApi::getInvoicesComplete, this,
                [&](QList<IntegrationInvoiceItem *> list, bool) {
                    answeredOn = QThread::currentThread();
                    items = list;
                });
        api.getInvoices(windowFrom(), windowTo(), true);
        // The poll took its folder when it started.
        api.setDirectoryPath(folder + QStringLiteral("/gone"));
        // answeredOn stays null until the slot runs, which QTRY_VERIFY waits for while running the
        // event loop.
        QTRY_VERIFY(answeredOn);
        QCOMPARE(answeredOn, QThread::currentThread());
        QCOMPARE(items.size(), 1);
        // The receiver of the signal owns the delivered items and frees them here.
        qDeleteAll(items);
    }

    void settingsAndActivation()
    {
        // The name is fixed; after loading with no settings file the folder is the default path,
        // invoices are enabled and the integration itself is disabled and inactive.
        PosWorksStandalone api(&fake);
        QCOMPARE(api.dispensingName(), QStringLiteral("posworksstandalone"));
        api.loadSettings();
        QCOMPARE(api.directoryPath(), QStringLiteral("C:\\POSWorks\\PWSuite\\Stock Control\\PurchaseInvoices"));
        QVERIFY(api.isInvoicesEnabled() && !api.isEnabled() && !api.isActive());
        // Enabling activates at once, folder or not.
        api.setEnabled(true);
        QVERIFY(api.isActive());
        QVERIFY(log->lines().contains(QStringLiteral("PosWorks Standalone integration activated.")));
        // The enabled flag is written to the settings file, which the next instance reads.
        QScopedPointer<QSettings> settings(AppSettings::open());
        QCOMPARE(settings->value("Integration/PosWorksStandaloneEnabled").toBool(), true);

        // The next start tests: no folder there.
        log->clear();
        // The second instance reads enabled from settings and tries to activate; the log shows it
        // activated and then deactivated, ending inactive.
        PosWorksStandalone loaded(&fake);
        loaded.loadSettings();
        QVERIFY(!loaded.isActive());
        QCOMPARE(log->lines(), QStringList({"PosWorks Standalone integration activated.",
                                            "PosWorks Standalone integration deactivated."}));

        const QString folder = newFolder();
        loaded.setDirectoryPath(folder);
        // With an existing folder set, refreshActive() reports active again.
        QVERIFY(loaded.refreshActive());
        fake.active = false;
        QVERIFY(!loaded.testConnection()); // Fred inactive
        fake.active = true;
        loaded.setDirectoryPath(QString());
        // testConnection() needs both an active fake and a non-empty folder path; either one
        // missing makes it fail.
        QVERIFY(!loaded.testConnection()); // no folder named
        QSignalSpy changed(&loaded, &PosWorksStandalone::invoicesEnabledChanged);
        // Invoices are already enabled by default, so enabling them again emits no change signal.
        loaded.setInvoicesEnabled(true);
        QCOMPARE(changed.count(), 0);
    }

    // The real Fred Dispense on its FoxPro stand-in.
    void realFredDispense()
    {
        // FredFixture prepares its driver under the "odbc" folder and its tables under the "Fred"
        // folder; each insert must succeed before the read.
        QVERIFY(FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false));
        FredFixture fred(dir.filePath(QStringLiteral("Fred")));
        // The three rows link barcode 9300555 to code MORPH10, give that code schedule "8" and
        // pack size 20, and give it a TPP.
        QVERIFY(fred.insert("drugapn", {{"dadcode", "MORPH10"}, {"daapn", "9300555"}}));
        QVERIFY(fred.insert("drug", {{"dcode", "MORPH10"}, {"dschedule", "8"}, {"dpacksize", 20}}));
        QVERIFY(fred.insert("drugamt", {{"amtdcode", "MORPH10"}, {"tpp", "2000011000036101"}}));
        FredApi fredApi;
        fredApi.setPath(fred.folder());
        const QString folder = newFolder();
        QVERIFY(write(folder + "/i.xml",
                      invoiceXml("1", "a,b,c,d",
                                 "<LineItem><DrugId>9300555</DrugId><DrugName>Morphine</DrugName><Quantity>3</Quantity></LineItem>"),
                      QDateTime(QDate(2024, 3, 6), QTime(10, 0))));
        // Read directly through the real FredApi instead of the fake, with the same barcode, pack
        // size, TPP and schedule lookups.
        const ReadResult<IntegrationInvoiceItem> read =
            PosWorksStandalone::readInvoiceFolder(folder, windowFrom(), windowTo(), &fredApi);
        QVERIFY(!read.failed);
        // The line is copied before the items are freed, so the checks below never touch deleted
        // objects.
        const IntegrationInvoiceLine line = read.items.at(0)->productLines().at(0);
        qDeleteAll(read.items);
        QCOMPARE(line.MatchName, QStringLiteral("MORPH10"));
        // 3 packs × pack size 20 = 60.
        QCOMPARE(line.Quantity, 60.0);
        QCOMPARE(line.ProductTPP, QStringLiteral("2000011000036101"));
        QVERIFY(line.S8);
    }

    // A peer asks (39) and hears 40 from the active flag alone.
    void peerStatus()
    {
        {
            // The inner block destroys the QSettings, which writes the value out before the
            // network manager and the unauthorised database below are built.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/tavrinIntegrationNetworkingActive", false);
        }
        NetworkManager network(nullptr);
        Database database;
        QVERIFY(!database.dbAuthorized());
        PosWorksStandalone api(&fake);
        api.setEnabled(true); // which activates it
        RawPeer peer;
        // The raw peer connects to the manager's listening port and greets with a name; the server
        // must count it as one connection within five seconds.
        QVERIFY(peer.connectTo(network.serverPort()));
        peer.write(Cbor::greeting("till-1"));
        QVERIFY(QTest::qWaitFor([&] { return network.connectionsCount() == 1; }, 5000));
        // Three queries go out in one write; only the 39 draws a reply, as the count at the end
        // shows.
        peer.write(Cbor::message(38, "?") + Cbor::message(40, "?") + Cbor::message(39, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(40, QStringLiteral("true"))));
        // Deactivating turns the answer to a second 39 into "false".
        api.setActive(false);
        peer.write(Cbor::message(39, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(40, QStringLiteral("false"))));
        // The extra wait lets any late reply arrive, so exactly two messages means the 38 and 40
        // drew no reply.
        QTest::qWait(100);
        QCOMPARE(peer.messages().size(), 2);
    }
};

TAVRIN_TEST_MAIN(TestPosWorksStandalone)
#include "test_posworksstandalone.moc"
