// The SOAP message trace: the switch, through real calls of the agent's
// SOAP path against the loopback stand-in (asynchronous, blocking, and the
// connection test); the size rule on a large reply, with nothing else of it
// in the log; and the trace's formats, file names and masking, on replies
// made here.
#include "minfos/minfosapi.h"
#include "minfos/soapcall.h"
#include "minfos/soaptrace.h"
#include "minfosprovidertesting.h"

#include "log/logbody.h"
#include "log/logger.h"
#include "logcapture.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace MinfosProviderTesting;

namespace {

// A finished reply as the network layer hands it over.
class FinishedReply : public QNetworkReply
{
public:
    FinishedReply(const QList<QPair<QByteArray, QByteArray>> &headers, NetworkError error = NoError,
                  const QString &errorText = QString())
    {
        setOperation(QNetworkAccessManager::PostOperation);
        setUrl(QUrl(QStringLiteral("http://127.0.0.1:4434/Script/ScriptService")));
        for (const auto &header : headers)
            setRawHeader(header.first, header.second);
        open(ReadOnly);
        if (error != NoError)
            setError(error, errorText);
        setFinished(true);
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

QStringList replyFiles()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .entryList({QStringLiteral("Minfos_Reply_*.xml")}, QDir::Files, QDir::Name);
}

void removeReplyFiles()
{
    QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    for (const QString &name : replyFiles())
        folder.remove(name);
}

QByteArray fileBytes(const QString &name)
{
    QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMinfosTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the agent does: debug messages go to the log (QTest took them).
        qInstallMessageHandler(Logger::loggerMessageHandler);
    }
    void init()
    {
        removeReplyFiles();
        log.clear();
    }
    void cleanup() { qunsetenv("KDSOAP_DEBUG"); }

    void theSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("on");
        QTest::newRow("unset") << QByteArray() << false << false;
        QTest::newRow("empty") << QByteArray("") << true << false;
        QTest::newRow("blanks") << QByteArray("  ") << true << false;
        QTest::newRow("0") << QByteArray("0") << true << false;
        QTest::newRow("blank and 0") << QByteArray(" 0") << true << true;
        QTest::newRow("1") << QByteArray("1") << true << true;
    }

    // A real asynchronous call: the request is traced once posted, and the
    // reply traced and saved before it is parsed.
    void theSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        QFETCH(bool, on);
        if (set)
            qputenv("KDSOAP_DEBUG", value);
        QCOMPARE(Minfos::SoapTrace::isOn(), on);
        ProviderSetup setup;
        QVERIFY(setup.start());
        std::unique_ptr<Script::ScriptService> client = setup.provider->createScriptService();
        bool done = false;
        connect(client.get(), &Script::ScriptService::getScriptsDone, this, [&done] { done = true; });
        Script::Q1__GetScriptsRequest request;
        request.setScriptCodes(Minfos::ServiceProvider::intArray<Script::ArrayOfint>({0}));
        Script::TNS__GetScripts parameters;
        parameters.setRequest(request);
        Minfos::SoapCall::send(*client, setup.provider->serviceAccess(), parameters);
        QVERIFY(QTest::qWaitFor([&done] { return done; }, 20000));
        QCOMPARE(log.contains(QStringLiteral("Debug: maybeDebugRequest")), on);
        QCOMPARE(replyFiles().size(), on ? 1 : 0);
        if (!on)
            return;
        QVERIFY2(log.contains(QStringLiteral("POST %1/Script/ScriptService").arg(setup.standIn.baseUrl())),
                 qPrintable(log.text()));
        const QByteArray saved = fileBytes(replyFiles().first());
        QVERIFY(saved.contains("GetScriptsResponse"));
        QVERIFY(log.contains(QStringLiteral("Debug: maybeDebugResponse data.size %1").arg(saved.size())));
        QVERIFY(log.contains(QStringLiteral("Debug: dumpData File saved: \"")));
        QVERIFY(!log.contains(QLatin1String(servicePassword)));
    }

    // A reply of about 122 KB through a real blocking call: the log holds
    // the trace lines and the reply's first 1000 bytes, never the rest of
    // it (the SOAP library's own echo is off); the file holds all of it.
    void largeReplyThroughABlockingCall()
    {
        qputenv("KDSOAP_DEBUG", "1");
        ProviderSetup setup;
        QVERIFY(setup.start());
        QList<QStringList> rows;
        for (int i = 0; i < 555; ++i)
            rows << QStringList{QStringLiteral("prod_no=%1").arg(100000 + i),
                                QStringLiteral("name=Product number %1 with a long name").arg(i)};
        setup.standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                              MinfosRule::answerWith(legacyPage(rows)));
        std::unique_ptr<Legacy::LegacyDataAccessService> client = setup.provider->createLegacyDataAccessService();
        const Legacy::TNS__LegacyFindRecordsResponse response = Minfos::SoapCall::call(
            *client, setup.provider->serviceAccess(),
            Minfos::ServiceProvider::legacyFindRecords(QStringLiteral("PRODUCT7"), 1, {}, {}, 5000));
        QCOMPARE(response.legacyFindRecordsResult().records().record().size(), rows.size());

        QCOMPARE(replyFiles().size(), 1);
        const QByteArray saved = fileBytes(replyFiles().first());
        QVERIFY2(saved.size() > 120000, qPrintable(QString::number(saved.size())));
        QVERIFY(log.contains(QStringLiteral("Debug: maybeDebugResponse data.size %1").arg(saved.size())));
        const QString head = QString::fromUtf8(saved.left(LogBody::headBytes));
        QStringList bodyLines;
        for (const QString &line : log.lines()) {
            // The stand-in's own server library echoes what it sends.
            if (line.contains(QLatin1String("KDSoapServer")))
                continue;
            if (line.contains(QLatin1String("LegacyFindRecordsResponse")))
                bodyLines << line;
            // Headers and a 1000-byte head; the whole reply would be 120 times more.
            QVERIFY2(line.size() < 2 * LogBody::headBytes, qPrintable(line.left(200)));
        }
        QCOMPARE(bodyLines.size(), 1);
        QVERIFY(bodyLines.first().endsWith(QLatin1String("\n\n") + head));
        const QString beyondTheHead = QString::fromUtf8(saved.mid(LogBody::headBytes, 100));
        for (const QString &line : log.lines())
            QVERIFY(line.contains(QLatin1String("KDSoapServer")) || !line.contains(beyondTheHead));
    }

    // The connection test waits for its call like any blocking call, and
    // its request and reply are traced.
    void connectionTestIsTraced()
    {
        qputenv("KDSOAP_DEBUG", "1");
        ProviderSetup setup;
        QVERIFY(setup.start());
        {
            std::unique_ptr<QSettings> settings(AppSettings::open());
            settings->setValue(QLatin1String(Minfos::ServiceAccess::userKey), QLatin1String(serviceUser));
            Minfos::ServiceAccess::storePassword(*settings, QLatin1String(servicePassword));
        }
        MinfosApi api;
        api.setEnabled(true);
        api.setUrlString(setup.standIn.baseUrl());
        log.clear();
        QVERIFY(api.doTestConnection());
        QVERIFY2(log.contains(QStringLiteral("Debug: maybeDebugRequest")), qPrintable(log.text()));
        QVERIFY(log.contains(QStringLiteral("POST %1/Script/ScriptService").arg(setup.standIn.baseUrl())));
        QCOMPARE(replyFiles().size(), 1);
        QVERIFY(fileBytes(replyFiles().first()).contains("GetScriptsResponse"));
        QVERIFY(log.contains(QStringLiteral("MinfosApi::doTestConnection    SUCCESS")));
        QVERIFY(!log.contains(QLatin1String(servicePassword)));
    }

    void largeReplies_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("logged");
        QTest::newRow("10,000 bytes") << 10000 << 10000;
        QTest::newRow("10,001 bytes") << 10001 << 1000;
        QTest::newRow("20 MB") << 20 * 1024 * 1024 << 1000;
    }

    void largeReplies()
    {
        QFETCH(int, size);
        QFETCH(int, logged);
        qputenv("KDSOAP_DEBUG", "1");
        QByteArray body(size, 'x');
        body.replace(0, 5, "<xml>");
        FinishedReply reply(Minfos::SoapTrace::Headers{{"Content-Type", "text/xml"}});
        Minfos::SoapTrace::debugResponse(body, &reply);
        QCOMPARE(fileBytes(replyFiles().value(0)).size(), size);
        const QString block = QStringLiteral("Debug: Content-Type: text/xml\n\n") + QString::fromLatin1(body.left(logged));
        QVERIFY(log.lines().contains(block));
    }

    void requestWithoutReply()
    {
        qputenv("KDSOAP_DEBUG", "1");
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:4434/Script/ScriptService")));
        request.setRawHeader("SoapAction", "\"GetScripts\"");
        request.setRawHeader("Authorization", "Basic UVpCNDA3MjE6c2VjcmV0");
        request.setRawHeader("Cookie", "session=abc");
        Minfos::SoapTrace::debugRequest("<body/>", request, nullptr);
        QCOMPARE(log.lines(), QStringList({"Debug: maybeDebugRequest",
                                           "Debug: SoapAction: \"GetScripts\"\nAuthorization: ****\nCookie: ****\n\n<body/>"}));
    }

    void requestWithReply()
    {
        qputenv("KDSOAP_DEBUG", "1");
        QNetworkRequest request;
        request.setRawHeader("Content-Type", "text/xml");
        FinishedReply reply(Minfos::SoapTrace::Headers{});
        Minfos::SoapTrace::debugRequest("<b/>", request, &reply);
        QCOMPARE(log.lines().value(1),
                 QStringLiteral("Debug: POST http://127.0.0.1:4434/Script/ScriptService\nContent-Type: text/xml\n\n<b/>"));
    }

    // A session secret in a header, sent or received: masked by the
    // header's name, or within a value that is no secret as a whole (a
    // Location's query). It reaches no line and no file of the log folder
    // (the reply file holds the body alone); the header itself is traced.
    void noSessionSecretInTheTrace_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("secret");
        QTest::newRow("X-Session-Token") << QByteArray("X-Session-Token") << QByteArray("Sess-Unseen-31")
                                         << "Sess-Unseen-31";
        QTest::newRow("session_token= in a Location")
            << QByteArray("Location") << QByteArray("https://127.0.0.1:4434/Script?session_token=Sess-Unseen-32&page=2")
            << "Sess-Unseen-32";
    }

    void noSessionSecretInTheTrace()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QString, secret);
        qputenv("KDSOAP_DEBUG", "1");
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:4434/Script/ScriptService")));
        request.setRawHeader(name, value);
        Minfos::SoapTrace::debugRequest("<request/>", request, nullptr);
        FinishedReply reply(Minfos::SoapTrace::Headers{{"Content-Type", "text/xml"}, {name, value}});
        Minfos::SoapTrace::debugResponse("<reply/>", &reply);
        QCOMPARE(log.count(QString::fromLatin1(name + ": ")), 2);
        QCOMPARE(replyFiles().size(), 1);
        QVERIFY2(!log.text().contains(secret), qPrintable(log.text()));
        QDirIterator files(Logger::logFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
    }

    void emptyHeaderName()
    {
        Minfos::SoapTrace::debugHelper("data", {{QByteArray(), "only the value"}, {"Set-Cookie", "id=1"}});
        QCOMPARE(log.lines(), QStringList({"Debug: only the value\nSet-Cookie: ****\n\ndata"}));
    }

    // The body, even an empty one, is saved; the error follows the block.
    void networkError()
    {
        qputenv("KDSOAP_DEBUG", "1");
        FinishedReply reply(Minfos::SoapTrace::Headers{}, QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
        Minfos::SoapTrace::debugResponse(QByteArray(), &reply);
        QCOMPARE(replyFiles().size(), 1);
        QCOMPARE(fileBytes(replyFiles().first()), QByteArray());
        const QStringList lines = log.lines();
        QCOMPARE(lines.first(), QStringLiteral("Debug: maybeDebugResponse data.size 0"));
        QCOMPARE(lines.last(),
                 QStringLiteral("Debug: maybeDebugResponse QNetworkReply::ConnectionRefusedError \"Connection refused\""));
    }

    void twoDumpsInOneMillisecond()
    {
        QStringList paths;
        for (int i = 0; i < 5; ++i)
            paths << Minfos::SoapTrace::dumpData(QByteArray::number(i));
        QCOMPARE(replyFiles().size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(fileBytes(QFileInfo(paths[i]).fileName()), QByteArray::number(i));
        QVERIFY(QFileInfo(paths[0]).fileName().contains(QRegularExpression("^Minfos_Reply_\\d{8}_\\d{9}(_\\d+)?\\.xml$")));
    }

private:
    LogCapture log;
};

TAVRIN_TEST_CORE_MAIN(TestMinfosTrace)
#include "test_minfos_trace.moc"
