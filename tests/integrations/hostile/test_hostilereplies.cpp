// The agent against hostile servers and files, as an attacker's probe met
// it: every REST client against a body without end, a trickle and an
// attachment; start-up while Compound Direct trickles its connection test;
// POS Works Standalone's folder with links to devices, a pipe and a folder;
// settings files saved in encodings other than UTF-8, or nested to break the
// reader.
#include "agentprocess.h"
#include "filebytes.h"
#include "httpserver.h"
#include "instance/singleinstanceguard.h"
#include "log/logger.h"
#include "logcapture.h"
#include "measuredfigure.h"
#include "peakmemory.h"
#include "records/integrationinvoiceitem.h"
#include "rest/compounddirect.h"
#include "rest/posworksstandalone.h"
#include "rest/regularfile.h"
#include "restsurfaces.h"
#include "settings/appsettings.h"
#include "settings/replylimits.h"
#include "settings/settingsencoding.h"
#include "settings/settingsstatus.h"
#include "tablefred.h"
#include "testenvironment.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QScopedPointer>
#include <QSettings>
#include <QTextCodec>
#include <QtConcurrent>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The data limit of this test: small, so an endless body reaches it at once.
constexpr qint64 dataLimit = 8 * 1024 * 1024;
// What a request may cost beyond its limit at the worst moment: the
// network library's buffers, the event queue, the first use of a client.
constexpr qint64 memoryMargin = 48 * 1024 * 1024;
constexpr int requestTimeoutMs = 2000;

const QString launchLine = QStringLiteral("Application Launch ( Version 1.13.20 )");

void store(const QString &key, const QVariant &value)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    if (value.isValid())
        settings->setValue(key, value);
    else
        settings->remove(key);
    settings->sync();
}

// Every file named name below folder (links not followed).
QStringList filesNamed(const QString &folder, const QString &name)
{
    QStringList found;
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The stored variant of lists nested depth deep around the number 5, as
// QSettings writes one: "@Variant(" and the escaped bytes of its QDataStream
// form (version 4.0), made without building the value itself, whose
// destruction would recurse as deeply.
QByteArray nestedListValue(int depth)
{
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += QByteArray("\x00\x00\x00\x09\x00\x00\x00\x01", 8);   // QVariantList of one
    bytes += QByteArray("\x00\x00\x00\x02\x00\x00\x00\x05", 8);       // int 5
    QByteArray escaped = "@Variant(";
    for (const char byte : bytes)
        escaped += "\\x" + QByteArray::number(uchar(byte), 16);
    return escaped + ')';
}

QByteArray encoded(const QString &text, const char *codec, bool mark)
{
    QTextCodec *c = QTextCodec::codecForName(codec);
    QTextEncoder encoder(c, mark ? QTextCodec::DefaultConversion : QTextCodec::IgnoreHeader);
    QByteArray bytes = encoder.fromUnicode(text);
    // Qt's UTF-16 encoders with a set byte order write no mark of their own.
    if (mark && QByteArray(codec) == "UTF-16LE")
        bytes.prepend("\xFF\xFE");
    else if (mark && QByteArray(codec) == "UTF-16BE")
        bytes.prepend("\xFE\xFF");
    return bytes;
}

const QString storedName = QStringLiteral("Caf\u00e9 \u00c9toile \u2013 Nord");

// A settings file an administrator might write, with the agent kept from
// the real crash service and cloud.
QString settingsText(const QByteArray &extraLine = QByteArray())
{
    return QStringLiteral("[General]\r\npharmacyName=") + storedName
        + QStringLiteral("\r\n\r\n[Integration]\r\ncrashReportServiceUrl=http://127.0.0.1:9\r\n")
        + QString::fromLatin1(extraLine)
        + QStringLiteral("\r\n[TavrinEXCloud]\r\nbaseAddress=http://127.0.0.1:9\r\n");
}

    } // namespace

class TestHostileReplies : public QObject
{
    Q_OBJECT

private:
    HttpServer server;
    LogCapture *log = nullptr;

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = new LogCapture(this);
        QVERIFY(server.start());
        store(QLatin1String(ReplyLimits::dataKey), dataLimit);
        // Peers only where a test makes them.
        store(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
    }

    void init()
    {
        server.clearReplies();
        server.clearRequests();
        log->clear();
    }

    // Missing or unusable limits mean the defaults; a stored one is used.
    void replyLimitSettings_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QVariant>("brief");
        QTest::addColumn<qint64>("dataBytes");
        QTest::addColumn<qint64>("shortBytes");
        const qint64 data = ReplyLimits::defaultDataBytes;
        const qint64 brief = ReplyLimits::defaultShortBytes;
        QTest::newRow("missing: 256 MiB and 1 MiB") << QVariant() << QVariant() << data << brief;
        QTest::newRow("stored") << QVariant(4096) << QVariant("512") << qint64(4096) << qint64(512);
        QTest::newRow("zero") << QVariant(0) << QVariant(0) << data << brief;
        QTest::newRow("not a number") << QVariant("lots") << QVariant("-") << data << brief;
        QTest::newRow("past 1 GiB") << QVariant(qint64(4) << 30) << QVariant("99999999999") << data << brief;
    }

    void replyLimitSettings()
    {
        QFETCH(QVariant, data);
        QFETCH(QVariant, brief);
        QFETCH(qint64, dataBytes);
        QFETCH(qint64, shortBytes);
        store(QLatin1String(ReplyLimits::dataKey), data);
        store(QLatin1String(ReplyLimits::shortKey), brief);
        const ReplyLimits limits = ReplyLimits::read();
        store(QLatin1String(ReplyLimits::dataKey), dataLimit);
        store(QLatin1String(ReplyLimits::shortKey), QVariant());
        QCOMPARE(limits.dataBytes, dataBytes);
        QCOMPARE(limits.shortBytes, shortBytes);
    }

    // Each REST client against each attack: a body without end fails the
    // request at its limit with memory to match, a trickle fails it at its
    // time-out although it is never silent, and an attachment is no file
    // anywhere (the body is read as any reply's).
    void restReplies_data()
    {
        QTest::addColumn<int>("surface");
        QTest::addColumn<QString>("attack");
        const QList<RestSurface> surfaces = restSurfaces();
        for (int i = 0; i < surfaces.size(); ++i) {
            for (const char *attack : {"endless body", "endless body with a length", "trickle",
                                       "attachment .bashrc", "attachment with a path"}) {
                const QByteArray name = surfaces.at(i).name.toUtf8() + ": " + attack;
                QTest::newRow(name.constData()) << i << QString::fromLatin1(attack);
            }
        }
    }

    void restReplies()
    {
        QFETCH(int, surface);
        QFETCH(QString, attack);
        const RestSurface s = restSurfaces().at(surface);
        const qint64 limit = s.kind == ReplyLimits::Kind::Data ? dataLimit : ReplyLimits::defaultShortBytes;

        const QString attachmentName = attack == QLatin1String("attachment .bashrc") ? QStringLiteral(".bashrc")
                                                                                      : QStringLiteral("libtavrin-payload.so");
        HttpReply reply;
        if (attack.startsWith(QLatin1String("endless body"))) {
            reply = HttpReply::flood(s.goodBody.left(1));
            if (attack.endsWith(QLatin1String("length")))
                reply.announcedLength = qint64(10) << 30;
        } else if (attack == QLatin1String("trickle")) {
            // Never silent for long: only the few bytes it brings, or a timer on
            // the whole request, can end it.
            reply = HttpReply::trickle(100, s.goodBody.left(1));
        } else {
            reply = HttpReply::json(s.goodBody);
            const QByteArray name = attack.endsWith(QLatin1String("path")) ? "../../libtavrin-payload.so" : ".bashrc";
            reply.headers = {{"Content-Disposition", "attachment; filename=" + name}};
        }
        server.setReply(s.method, s.path, reply);

        const qint64 before = PeakMemory::current();
        QVERIFY(PeakMemory::reset());
        QElapsedTimer clock;
        clock.start();
        const SurfaceOutcome outcome = s.run(server, requestTimeoutMs);
        const qint64 elapsed = clock.elapsed();
        const qint64 growth = PeakMemory::peak() - before;
        QVERIFY2(outcome.ended, "the operation never ended");
        QVERIFY2(!server.requests().isEmpty(), "nothing was sent");

        if (attack.startsWith(QLatin1String("attachment"))) {
            QVERIFY2(outcome.ok, qPrintable(outcome.reason));
            QCOMPARE(filesNamed(TestEnvironment::home(), attachmentName), QStringList());
            QDir folder = QDir::current();
            for (int up = 0; up < 3; ++up) {
                QVERIFY2(!folder.exists(attachmentName), qPrintable(folder.filePath(attachmentName)));
                folder.cdUp();
            }
            return;
        }
        QVERIFY(!outcome.ok);
        const QString trickleCut = s.wholeRequestTimer
                                       ? QStringLiteral("abandoned: no complete answer within %1 ms").arg(requestTimeoutMs)
                                       : QStringLiteral("abandoned: a trickle: ");
        const QString cut = attack == QLatin1String("trickle") ? trickleCut
                                                               : QStringLiteral("over the limit of %1 bytes").arg(limit);
        QVERIFY2(log->contains(cut), qPrintable(outcome.reason + QStringLiteral(" (peak memory %1 over the start)\n")
                                                    .arg(mib(growth)) + log->text().right(3000)));
        figure(QStringLiteral("%1 / %2: failed after %3 ms, peak memory %4 over the start (limit %5)")
                   .arg(s.name, attack)
                   .arg(elapsed)
                   .arg(mib(growth), mib(limit)));
        QVERIFY2(growth < limit + memoryMargin, qPrintable(mib(growth)));
    }

    // Start-up tests Compound Direct's connection while its service trickles:
    // the trickle ends the wait, start-up goes on (the guard's
    // handler, connected last, answers), and a SIGTERM during the wait ends
    // the agent as at any other time.
    void startupWithATricklingPartner_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("terminateWhileWaiting");
        QTest::newRow("start-up goes on") << 3000 << false;
        QTest::newRow("SIGTERM while it waits") << 600000 << true;
    }

    void startupWithATricklingPartner()
    {
        QFETCH(int, timeoutMs);
        QFETCH(bool, terminateWhileWaiting);
        QFile::remove(TestEnvironment::settingsFilePath());
        QFile::remove(AgentProcess::todaysLogPath());
        store(QLatin1String(CompoundDirect::urlStringKey),
              server.url(QLatin1String(CompoundDirect::scriptsPath)).toString());
        store(QLatin1String(CompoundDirect::bearerTokenKey), QStringLiteral("Bearer key|secret"));
        store(QLatin1String(CompoundDirect::enabledKey), true);
        store(QLatin1String(CompoundDirect::requestTimeoutKey), timeoutMs);
        store(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        server.setReply("GET", CompoundDirect::scriptsPath, HttpReply::trickle(200, "{"));

        AgentProcess agent;
        QElapsedTimer clock;
        agent.start();
        clock.start();
        QVERIFY(agent.waitForLogLine(launchLine));
        QVERIFY(server.waitForRequests(1, 30000));
        QCOMPARE(server.requests().at(0).path, QByteArray(CompoundDirect::scriptsPath));

        if (terminateWhileWaiting) {
            clock.restart();
            agent.terminate();
            QVERIFY(agent.waitForFinished(30000));
            figure(QStringLiteral("SIGTERM during the connection test: the agent ended %1 ms later").arg(clock.elapsed()));
            QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
            QCOMPARE(agent.exitCode(), 0);
            QVERIFY2(AgentProcess::readTodaysLog().endsWith(QStringLiteral(") Application Exit\n")),
                     qPrintable(AgentProcess::readTodaysLog().right(2000)));
            return;
        }

        // The guard's message handler is connected at the end of start-up:
        // a message is only logged as unhandled once start-up is done.
        const bool started = QTest::qWaitFor([&] {
            SingleInstanceGuard other(SingleInstanceGuard::defaultKey(), nullptr);
            other.sendMessage("started?", 500);
            return AgentProcess::readTodaysLog().contains(QStringLiteral("Unhandled command: \"started?\""));
        }, timeoutMs + 60000);
        figure(QStringLiteral("start-up with a trickling Compound Direct (time-out %1 ms) done within %2 ms")
                   .arg(timeoutMs)
                   .arg(clock.elapsed()));
        QVERIFY2(started, qPrintable(AgentProcess::readTodaysLog().right(3000)));
        const QString log = AgentProcess::readTodaysLog();
        QVERIFY2(log.contains(QStringLiteral("abandoned: a trickle: ")), qPrintable(log.right(3000)));
        QVERIFY(log.contains(QStringLiteral("Connection test failed")) || log.contains(QStringLiteral("Script Error")));
        agent.terminate();
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitCode(), 0);
    }

    // POS Works Standalone's folder holds, beside one invoice, an entry named
    // like an invoice that is no plain file of the folder: none is read, none
    // holds the poll, each is named in a debug line. A link counts only when
    // what it names lies in the folder.
    void posWorksStandaloneEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("invoices");
        QTest::addColumn<QString>("line");
        const QStringList alone{QStringLiteral("A")};
        QTest::newRow("link to /dev/zero") << "zero" << alone << "Error opening file: %1/x.xml (not a regular file)";
        QTest::newRow("link to /dev/urandom") << "urandom" << alone << "Error opening file: %1/x.xml (not a regular file)";
        QTest::newRow("pipe") << "fifo" << alone << "Error opening file: %1/x.xml (not a regular file)";
        QTest::newRow("link to a pipe") << "fifo link" << alone << "Error opening file: %1/x.xml (not a regular file)";
        QTest::newRow("folder") << "folder" << alone << "Error opening file: %1/x.xml (not a regular file)";
        QTest::newRow("link to a file outside") << "outside" << alone << "Skipped link out of the invoice folder: %1/x.xml";
        QTest::newRow("link to nothing") << "dangling" << alone << "Skipped link to nothing: %1/x.xml";
        QTest::newRow("link to an invoice inside") << "inside" << QStringList{"A", "B"} << "";
    }

    void posWorksStandaloneEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, invoices);
        QFETCH(QString, line);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("invoices"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/kept")));
        const auto invoice = [](const QByteArray &number) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PurchaseInvoice><OrderDate>2024-03-01</OrderDate>"
                   "<OrderNumber>" + number + "</OrderNumber><Supplier><Name>Wholesaler</Name></Supplier>"
                   "<LineItems><LineItem><DrugId>9300001</DrugId><DrugName>Pack</DrugName><Quantity>2</Quantity>"
                   "</LineItem></LineItems></PurchaseInvoice>\n";
        };
        QVERIFY(writeFile(folder + QStringLiteral("/a.xml"), invoice("A")));
        const QString x = folder + QStringLiteral("/x.xml");
        if (entry == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), x));
        else if (entry == QLatin1String("urandom"))
            QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), x));
        else if (entry == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(x).constData(), 0600), 0);
        else if (entry == QLatin1String("fifo link")) {
            QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/kept/pipe")).constData(), 0600), 0);
            QVERIFY(QFile::link(folder + QStringLiteral("/kept/pipe"), x));
        } else if (entry == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(x));
        else if (entry == QLatin1String("outside")) {
            QVERIFY(writeFile(root.filePath(QStringLiteral("elsewhere.xml")), invoice("OUT")));
            QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere.xml")), x));
        } else if (entry == QLatin1String("dangling"))
            QVERIFY(QFile::link(root.filePath(QStringLiteral("gone.xml")), x));
        else if (entry == QLatin1String("inside")) {
            QVERIFY(writeFile(folder + QStringLiteral("/kept/b.txt"), invoice("B")));
            QVERIFY(QFile::link(folder + QStringLiteral("/kept/b.txt"), x));
        }

        // Every date: a device's or a pipe's own date must not keep it out of the window.
        TableFred fred;
        const QDateTime from(QDate(1970, 1, 2), QTime(0, 0));
        const QDateTime to = QDateTime::currentDateTime().addDays(1);
        QFuture<ReadResult<IntegrationInvoiceItem>> read = QtConcurrent::run([&] {
            return PosWorksStandalone::readInvoiceFolder(folder, from, to, &fred);
        });
        const bool ended = QTest::qWaitFor([&] { return read.isFinished(); }, 30000);
        if (!ended) {
            // Let a reader stuck on the pipe go, so the test can end.
            QFile writer(x);
            writer.open(QIODevice::WriteOnly);
            writer.close();
        }
        QVERIFY2(ended, "the poll is held by the entry");
        const ReadResult<IntegrationInvoiceItem> result = read.result();
        QStringList numbers;
        for (const IntegrationInvoiceItem *item : result.items)
            numbers << item->invoiceNumber();
        qDeleteAll(result.items);
        QVERIFY(!result.failed);
        QCOMPARE(numbers, invoices);
        if (!line.isEmpty())
            QVERIFY2(log->contains(line.arg(folder)), qPrintable(log->text()));
    }

    // No more than the cap is ever read, whatever the file's size said when listed.
    void regularFileReadsNoMoreThanItsCap()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("grown.xml"));
        QVERIFY(writeFile(path, QByteArray(100, 'x')));
        RegularFile::Read whole = RegularFile::read(path, 100);
        QVERIFY(whole.ok);
        QCOMPARE(whole.bytes.size(), 100);
        RegularFile::Read over = RegularFile::read(path, 99);
        QVERIFY(!over.ok);
        QVERIFY(over.bytes.isEmpty());
        QCOMPARE(over.skipped, QStringLiteral("over the size limit of 99 bytes"));
        const QString empty = root.filePath(QStringLiteral("empty.xml"));
        QVERIFY(writeFile(empty, QByteArray()));
        RegularFile::Read none = RegularFile::read(empty, 100);
        QVERIFY(none.ok);
        QVERIFY(none.bytes.isEmpty());

        // A file that holds more than its size says (the kernel's own files
        // say 0) is read as far as it goes, and still no further than the cap.
        const QString kernelFile = QStringLiteral("/proc/self/status");
        QCOMPARE(QFileInfo(kernelFile).size(), qint64(0));
        const RegularFile::Read grown = RegularFile::read(kernelFile, 1024 * 1024);
        QVERIFY2(grown.ok, qPrintable(grown.skipped));
        QVERIFY(grown.bytes.startsWith("Name:"));
        QVERIFY(grown.bytes.endsWith('\n'));
        QCOMPARE(RegularFile::read(kernelFile, 10).skipped, QStringLiteral("over the size limit of 10 bytes"));

        // Swapped in after the listing: a pipe without a writer, a link.
        const QString pipe = root.filePath(QStringLiteral("pipe.xml"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(RegularFile::read(pipe, 100).skipped, QStringLiteral("not a regular file"));
        QVERIFY(QFile::link(path, root.filePath(QStringLiteral("link.xml"))));
        QVERIFY(!RegularFile::read(root.filePath(QStringLiteral("link.xml")), 100).ok);
    }

    // The settings file as editors leave it: UTF-16 (with its mark) and the
    // Windows code page (UTF-8 it is not, and it has no mark) are read
    // right, converted once to UTF-8 with the original kept; a file that is
    // no text, or a value nested to break the reader, is named in a
    // critical line, the agent ends with status 3 and the file is left as
    // it was.
    void settingsFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("original");    // the suffix of the copy kept; empty: not converted
        QTest::addColumn<int>("exitCode");        // -1: the agent starts
        QTest::addColumn<QString>("line");
        const QString text = settingsText();
        const QString utf16 = QLatin1String(SettingsEncoding::utf16OriginalSuffix);
        const QByteArray windows1252 = QTextCodec::codecForName("Windows-1252")->fromUnicode(text);
        QTest::newRow("UTF-8") << text.toUtf8() << "" << -1 << "";
        QTest::newRow("UTF-8 with its mark") << ("\xEF\xBB\xBF" + text.toUtf8()) << "" << -1 << "";
        QTest::newRow("UTF-16 LE with its mark") << encoded(text, "UTF-16LE", true) << utf16 << -1
                                                 << "was saved as UTF-16LE";
        QTest::newRow("UTF-16 BE with its mark") << encoded(text, "UTF-16BE", true) << utf16 << -1
                                                 << "was saved as UTF-16BE";
        QTest::newRow("Windows-1252") << windows1252 << QString::fromLatin1(SettingsEncoding::windows1252OriginalSuffix)
                                      << -1 << "was saved as Windows-1252 (the Windows code page)";
        QTest::newRow("Windows-1252 with a byte it leaves undefined")
            << QByteArray(windows1252).replace("Nord", "No\x81rd") << "" << 3
            << "cannot be read: it is not UTF-8 text (byte 0xe9 at offset";
        QTest::newRow("UTF-16 LE without its mark") << encoded(text, "UTF-16LE", false) << "" << 3
                                                    << "cannot be read: it holds NUL bytes";
        QTest::newRow("a list nested 50 deep") << settingsText("lastState=" + nestedListValue(50)).toUtf8() << ""
                                               << -1 << "";
        QTest::newRow("a list nested 50,000 deep")
            << settingsText("lastState=" + nestedListValue(50000)).toUtf8() << "" << 3
            << "cannot be read: the value of \"Integration/lastState\" nests lists more than 100 deep";
    }

    void settingsFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, original);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        const QString path = TestEnvironment::settingsFilePath();
        for (const QString &old : QDir(QFileInfo(path).path()).entryList({QStringLiteral("*original*")}))
            QFile::remove(QFileInfo(path).dir().filePath(old));
        QFile::remove(AgentProcess::todaysLogPath());
        QVERIFY(writeFile(path, bytes));

        AgentProcess agent;
        // As it is: AgentProcess::start would first write to the file itself.
        agent.ChildProcess::start(AgentProcess::executablePath(), {});
        if (exitCode >= 0) {
            QVERIFY(agent.waitForFinished(60000));
            QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
            QCOMPARE(agent.exitCode(), exitCode);
            const QString critical = QStringLiteral("Settings file \"%1\" ").arg(path) + line;
            QVERIFY2(QString::fromLocal8Bit(agent.standardError()).contains(critical), agent.standardError().constData());
            QVERIFY(AgentProcess::readTodaysLog().contains(QStringLiteral("Critical: ") + critical));
            QCOMPARE(readFile(path), bytes);
            QVERIFY(QDir(QFileInfo(path).path()).entryList({QStringLiteral("*original*")}).isEmpty());
            return;
        }
        QVERIFY(agent.waitForLogLine(launchLine, 30000));
        // Start-up stores its first choices: the file has been rewritten.
        QVERIFY(QTest::qWaitFor([&] { return readFile(path).contains("launchOnStartup"); }, 30000));
        agent.terminate();
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitCode(), 0);

        const QByteArray after = readFile(path);
        QCOMPARE(SettingsEncoding::firstInvalidUtf8(after), qint64(-1));
        QVERIFY(!after.contains('\0'));
        QScopedPointer<QSettings> settings(AppSettings::openFile(path));
        QCOMPARE(settings->value(QStringLiteral("pharmacyName")).toString(), storedName);
        QCOMPARE(settings->value(QStringLiteral("Integration/crashReportServiceUrl")).toString(),
                 QStringLiteral("http://127.0.0.1:9"));
        if (original.isEmpty()) {
            QVERIFY(QDir(QFileInfo(path).path()).entryList({QStringLiteral("*original*")}).isEmpty());
            return;
        }
        QCOMPARE(readFile(path + original), bytes);
        QVERIFY(AgentProcess::readTodaysLog().contains(QStringLiteral("Settings file \"%1\" ").arg(path) + line));
    }
};

TAVRIN_TEST_MAIN(TestHostileReplies)
#include "test_hostilereplies.moc"
