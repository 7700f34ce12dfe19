// Minfos replies that are slow but keep their word, and replies that never
// end. A data call waits as long as the SOAP library lets a call run (a
// dispensing server may think for minutes over a long window before its
// first byte, or send a large reply down a slow line), while the connection
// test keeps its short bound; a body past its cap is given up as it comes,
// within the cap's memory, and the call or read fails; the quit ends a
// waiting call at once.
//
// The long intervals are scaled by MINFOS_STEADY_TIME_SCALE (default 0.01;
// 1 runs them in real time): the library's half hour, the server's 90 s of
// thinking and the 75 s of a steady reply alike, so every row keeps their
// proportions (in real time, raise QTEST_FUNCTION_TIMEOUT past the sum of a
// function's rows). The connection test's bound is never scaled.
#include "minfos/minfosapi.h"
#include "minfos/serviceaccess.h"
#include "minfos/soapcall.h"
#include "minfossoaptesting.h"

#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "measuredfigure.h"
#include "peakmemory.h"
#include "quit/quitsignal.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"
#include "settings/replylimits.h"
#include "testenvironment.h"

#include <KDSoapClient/KDSoapClientInterface.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <malloc.h>

using namespace MinfosSoapTesting;

namespace {

constexpr int libraryTimeoutMs = 30 * 60 * 1000;
// The bound data calls had before they kept the library's.
constexpr int formerBoundMs = 60 * 1000;
constexpr int thinkingMs = 90 * 1000;
constexpr int steadyPieces = 75;
constexpr int steadyPieceIntervalMs = 1000;
constexpr int steadyScripts = 4000;
// A data cap small enough for an endless body to reach it at once.
constexpr qint64 setDataLimit = 16 * 1024 * 1024;
// What a call may cost beyond its cap at the worst moment: the network
// library's buffers, the event queue, the first use of a client.
constexpr qint64 memoryMargin = 48 * 1024 * 1024;

double timeScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("MINFOS_STEADY_TIME_SCALE").toDouble(&ok);
    return ok && scale > 0 && scale <= 1 ? scale : 0.01;
}

int scaled(int ms)
{
    return qMax(1, int(ms * timeScale()));
}

void store(const QString &key, const QVariant &value)
{
    const std::unique_ptr<QSettings> settings(AppSettings::open());
    if (value.isValid())
        settings->setValue(key, value);
    else
        settings->remove(key);
    settings->sync();
}

const QByteArray scriptsOpening = "<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult "
                                  "xmlns:a=\"http://schemas.datacontract.org/2004/07/"
                                  "NuPro.Midas.Services.EntityServices.Script\">";

// A GetScripts answer with scripts 1..count, about 260 bytes each.
QByteArray scriptsReply(int count)
{
    QByteArray scripts;
    for (int code = 1; code <= count; ++code) {
        scripts += "<a:Script><a:Code>" + QByteArray::number(code) + "</a:Code><a:CustomerCode>"
                   + QByteArray::number(1000 + code % 97)
                   + "</a:CustomerCode><a:Description>Amoxicillin 500 mg capsules</a:Description>"
                     "<a:ScriptInstructions>Take one capsule three times a day until all taken"
                     "</a:ScriptInstructions><a:ScriptNumber>"
                   + QByteArray::number(500000 + code) + "</a:ScriptNumber></a:Script>";
    }
    return envelope(scriptsOpening + scripts + "</GetScriptsResult></GetScriptsResponse>");
}

// A SOAP server that thinks, then answers down a slow line: every request
// gets one 200 reply of body, after thinkMs, in `pieces` equal parts
// intervalMs apart (each on its schedule from the request, so the pace does
// not drift). Blocking sockets on a thread of its own, so a blocking call on
// the test's thread is still answered; one connection at a time.
class PacedServer : public QThread
{
public:
    ~PacedServer() override
    {
        stopping = true;
        wait();
    }

    bool listen()
    {
        start();
        ready.acquire();
        return listenPort != 0;
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(listenPort); }

    void setShape(int think, const QByteArray &reply, int pieceCount, int interval)
    {
        QMutexLocker locker(&mutex);
        thinkMs = think;
        body = reply;
        pieces = pieceCount;
        intervalMs = interval;
    }

    int requests() const { return served; }

protected:
    void run() override
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost))
            listenPort = server.serverPort();
        ready.release();
        while (listenPort != 0 && !stopping) {
            if (!server.waitForNewConnection(50))
                continue;
            const std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            if (readRequest(*socket)) {
                ++served;
                answer(*socket);
            }
        }
    }

private:
    bool readRequest(QTcpSocket &socket)
    {
        QByteArray request;
        while (!stopping) {
            const int headerEnd = request.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                static const QRegularExpression lengthLine(QStringLiteral("\r\ncontent-length:\\s*(\\d+)"),
                                                           QRegularExpression::CaseInsensitiveOption);
                const QRegularExpressionMatch length = lengthLine.match(QString::fromLatin1(request.left(headerEnd)));
                if (request.size() >= headerEnd + 4 + (length.hasMatch() ? length.captured(1).toInt() : 0))
                    return true;
            }
            if (socket.waitForReadyRead(50))
                request += socket.readAll();
            else if (socket.state() != QAbstractSocket::ConnectedState)
                return false;
        }
        return false;
    }

    // Sleeps until ms after since, unless the server stops first.
    bool sleepUntil(const QElapsedTimer &since, qint64 ms)
    {
        while (!stopping && since.elapsed() < ms)
            QThread::msleep(ulong(qMin<qint64>(ms - since.elapsed(), 20)));
        return !stopping;
    }

    void send(QTcpSocket &socket, const QByteArray &bytes)
    {
        socket.write(bytes);
        while (!stopping && socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForBytesWritten(50);
    }

    void answer(QTcpSocket &socket)
    {
        QMutexLocker locker(&mutex);
        QElapsedTimer clock;
        clock.start();
        if (!sleepUntil(clock, thinkMs))
            return;
        send(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        const int pieceBytes = int((body.size() + pieces - 1) / pieces);
        for (int piece = 0; piece < pieces && socket.state() == QAbstractSocket::ConnectedState; ++piece) {
            if (!sleepUntil(clock, thinkMs + qint64(piece) * intervalMs))
                return;
            send(socket, body.mid(piece * pieceBytes, pieceBytes));
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(2000);
    }

    QMutex mutex;
    int thinkMs = 0;
    QByteArray body;
    int pieces = 1;
    int intervalMs = 0;
    QSemaphore ready;
    std::atomic<quint16> listenPort{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> served{0};
};

// How one call through the Script service ended.
struct CallOutcome
{
    bool ended = false;
    int scripts = -1;           // the scripts of the answer; -1 without one
    QString fault;              // the fault's text after a failure
};

// One GetScripts of the agent's data calls, with the provider's own access,
// blocking or asynchronous; waitMs bounds the test's wait only.
CallOutcome getScripts(Minfos::ServiceProvider &provider, bool blocking, int waitMs)
{
    CallOutcome outcome;
    const std::unique_ptr<Script::ScriptService> service = provider.createScriptService();
    if (blocking) {
        KDSoapMessage fault;
        const Script::TNS__GetScriptsResponse response =
            Minfos::SoapCall::call(*service, provider.serviceAccess(), getScriptsFor({1}), &fault);
        outcome.ended = true;
        if (fault.isFault())
            outcome.fault = fault.faultAsString();
        else
            outcome.scripts = response.getScriptsResult().script().size();
        return outcome;
    }
    QObject::connect(service.get(), &Script::ScriptService::getScriptsDone, service.get(),
                     [&](const Script::TNS__GetScriptsResponse &response) {
                         outcome.ended = true;
                         outcome.scripts = response.getScriptsResult().script().size();
                     });
    QObject::connect(service.get(), &Script::ScriptService::soapError, service.get(),
                     [&](const QString &, const KDSoapMessage &fault) {
                         outcome.ended = true;
                         outcome.fault = fault.faultAsString();
                     });
    Minfos::SoapCall::send(*service, provider.serviceAccess(), getScriptsFor({1}));
    if (!QTest::qWaitFor([&] { return outcome.ended; }, waitMs))
        outcome.fault = QStringLiteral("no answer within the test's wait");
    return outcome;
}

} // namespace

class TestSteadyRepliesMinfos : public QObject
{
    Q_OBJECT

    HttpServer server;
    PacedServer paced;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<MinfosApi> api;

    // The API's provider, its settings read afresh, pointed at url.
    Minfos::ServiceProvider &pointAt(const QString &url)
    {
        api->setUrlString(url);
        return *api->provider();
    }

private slots:
    void initTestCase()
    {
        new Logger(false, this);
        // The cut's warning reaches the log as the agent's does.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = std::make_unique<LogCapture>();
        QVERIFY(server.start());
        QVERIFY(paced.listen());
        api = std::make_unique<MinfosApi>();
        figure(QStringLiteral("time scale %1").arg(timeScale()));
    }

    void init()
    {
        Minfos::ServiceAccess::setLibraryTimeoutForTesting(scaled(libraryTimeoutMs));
        store(QLatin1String(Minfos::ServiceAccess::timeoutKey), {});
        store(QLatin1String(ReplyLimits::dataKey), {});
        store(QLatin1String(ReplyLimits::shortKey), {});
        server.clearReplies();
        server.clearRequests();
        log->clear();
    }

    void cleanupTestCase()
    {
        api.reset();
        Minfos::ServiceAccess::setLibraryTimeoutForTesting(0);
    }

    // Unscaled: a data call's bound is the library's own unless the
    // settings name one, and the clients carry it.
    void dataCallBound_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("nothing set: the library's") << QVariant() << libraryTimeoutMs;
        QTest::newRow("120 s set") << QVariant(120) << 120000;
        QTest::newRow("0 refused: the library's") << QVariant(0) << libraryTimeoutMs;
        QTest::newRow("text refused: the library's") << QVariant(QStringLiteral("soon")) << libraryTimeoutMs;
    }

    void dataCallBound()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, boundMs);
        Minfos::ServiceAccess::setLibraryTimeoutForTesting(0);
        QCOMPARE(KDSoapClientInterface(QString(), QString()).timeout(), libraryTimeoutMs);
        store(QLatin1String(Minfos::ServiceAccess::timeoutKey), stored);
        Minfos::ServiceProvider &provider = pointAt(server.baseUrl().toString());
        QCOMPARE(provider.serviceAccess().timeoutMs, boundMs);
        QCOMPARE(provider.createScriptService()->clientInterface()->timeout(), boundMs);
        QCOMPARE(provider.serviceAccess().replyLimitBytes(), ReplyLimits::defaultDataBytes);
    }

    // A server that thinks past the former bound before its first byte, and
    // a large reply arriving steadily for longer than it: both complete.
    void longRepliesComplete_data()
    {
        QTest::addColumn<bool>("thinking");
        QTest::addColumn<bool>("blocking");
        QTest::newRow("90 s of thinking, async") << true << false;
        QTest::newRow("90 s of thinking, blocking") << true << true;
        QTest::newRow("a steady reply of 75 s, async") << false << false;
        QTest::newRow("a steady reply of 75 s, blocking") << false << true;
    }

    void longRepliesComplete()
    {
        QFETCH(bool, thinking);
        QFETCH(bool, blocking);
        const QByteArray body = scriptsReply(steadyScripts);
        if (thinking)
            paced.setShape(scaled(thinkingMs), body, 1, 0);
        else
            paced.setShape(0, body, steadyPieces, scaled(steadyPieceIntervalMs));
        Minfos::ServiceProvider &provider = pointAt(paced.baseUrl());
        QCOMPARE(provider.serviceAccess().timeoutMs, scaled(libraryTimeoutMs));
        const int before = paced.requests();

        QElapsedTimer clock;
        clock.start();
        const CallOutcome outcome = getScripts(provider, blocking, scaled(libraryTimeoutMs) + 30000);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(outcome.ended, "the call never ended");
        QCOMPARE(outcome.fault, QString());
        QCOMPARE(outcome.scripts, steadyScripts);
        QCOMPARE(paced.requests(), before + 1);
        // The server's schedule alone keeps the answer back this long.
        QVERIFY2(elapsed > scaled(formerBoundMs), qPrintable(QString::number(elapsed)));
        figure(QStringLiteral("%1: %2 complete after %3 ms (time scale %4)")
                   .arg(QLatin1String(QTest::currentDataTag()), mib(body.size()))
                   .arg(elapsed)
                   .arg(timeScale()));
    }

    // Unscaled and in real time: the connection test holds the window's
    // thread, so against a silent server it ends by its own short bound,
    // however long data calls may wait.
    void connectionTestKeepsItsShortBound()
    {
        Minfos::ServiceAccess::setLibraryTimeoutForTesting(0);
        HttpReply silent;
        silent.silent = true;
        server.setReply("POST", "/Script/ScriptService", silent);
        pointAt(server.baseUrl().toString());
        QCOMPARE(api->provider()->serviceAccess().timeoutMs, libraryTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!api->testConnection());
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(log->contains(QStringLiteral("MinfosApi::doTestConnection    FAILURE")));
        QVERIFY2(elapsed >= (MinfosApi::testTimeoutSeconds - 1) * 1000, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < (MinfosApi::testTimeoutSeconds + 10) * 1000, qPrintable(QString::number(elapsed)));
        figure(QStringLiteral("connection test against a silent server: failed after %1 ms").arg(elapsed));
    }

    // A body without end stops at the cap of its kind, as it comes: one
    // warning line, the call or read fails, and memory stays within the cap.
    void endlessBodyStopsAtTheCap_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<qint64>("setLimit");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("announced");
        QTest::newRow("data call, the default cap") << "async" << qint64(0) << ReplyLimits::defaultDataBytes << false;
        QTest::newRow("blocking data call, a cap set") << "blocking" << setDataLimit << setDataLimit << false;
        QTest::newRow("script read, a cap set") << "read" << setDataLimit << setDataLimit << false;
        QTest::newRow("connection test, the short cap")
            << "test" << setDataLimit << ReplyLimits::defaultShortBytes << false;
        QTest::newRow("a length announced over the cap") << "async" << setDataLimit << setDataLimit << true;
    }

    void endlessBodyStopsAtTheCap()
    {
        QFETCH(QString, caller);
        QFETCH(qint64, setLimit);
        QFETCH(qint64, cap);
        QFETCH(bool, announced);
        // Only the cap ends these calls, as it would in the agent.
        Minfos::ServiceAccess::setLibraryTimeoutForTesting(0);
        if (setLimit > 0)
            store(QLatin1String(ReplyLimits::dataKey), setLimit);
        HttpReply flood = HttpReply::flood(envelope(scriptsOpening).chopped(qstrlen("</s:Body></s:Envelope>")));
        flood.contentType = "text/xml; charset=utf-8";
        if (announced)
            flood.announcedLength = ReplyLimits::largestBytes;
        server.setReply("POST", "/Script/ScriptService", flood);
        Minfos::ServiceProvider &provider = pointAt(server.baseUrl().toString());

        // What an earlier row freed goes back first, or this row would
        // reuse it unseen.
        malloc_trim(0);
        const qint64 before = PeakMemory::current();
        QVERIFY(PeakMemory::reset());
        QElapsedTimer clock;
        clock.start();
        bool failed = false;
        QString why;
        if (caller == QLatin1String("test")) {
            failed = !api->testConnection();
        } else if (caller == QLatin1String("read")) {
            QStringList failures;
            int completions = 0;
            QObject context;
            connect(api.get(), &IntegrationApi::getScriptsFailed, &context,
                    [&](const QDateTime &, const QDateTime &, bool, const QString &reason) { failures << reason; });
            connect(api.get(), &IntegrationApi::getScriptsComplete, &context,
                    [&](const QList<IntegrationItem *> &records) {
                        ++completions;
                        qDeleteAll(records);
                    });
            api->getScripts(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 31), QTime(0, 0)),
                            false);
            QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty() || completions > 0; }, 60000));
            QCOMPARE(completions, 0);
            failed = failures.size() == 1;
            why = failures.value(0);
        } else {
            const CallOutcome outcome = getScripts(provider, caller == QLatin1String("blocking"), 60000);
            QVERIFY2(outcome.ended, "the call never ended");
            failed = outcome.scripts < 0;
            why = outcome.fault;
        }
        const qint64 elapsed = clock.elapsed();
        const qint64 growth = PeakMemory::peak() - before;
        QVERIFY2(failed, qPrintable(log->text().right(2000)));

        const QString url = server.url(QStringLiteral("/Script/ScriptService")).toString();
        const QRegularExpression cut(
            QStringLiteral("Reply from %1 abandoned: (\\d+) bytes or more, over the limit of %2 bytes")
                .arg(QRegularExpression::escape(url))
                .arg(cap));
        QStringList cuts = log->lines().filter(cut);
        QVERIFY2(cuts.size() == 1, qPrintable(why + QLatin1Char('\n') + log->text().right(2000)));
        const qint64 counted = cut.match(cuts.first()).captured(1).toLongLong();
        QVERIFY2(counted > cap, qPrintable(cuts.first()));
        if (announced)
            QCOMPARE(counted, ReplyLimits::largestBytes);
        if (caller == QLatin1String("async") || caller == QLatin1String("blocking"))
            QCOMPARE(why, QStringLiteral("Fault code 5: Reply larger than %1 bytes, refused").arg(cap));
        figure(QStringLiteral("%1: cut at %2 bytes (limit %3) after %4 ms, peak memory %5 over the start")
                   .arg(QLatin1String(QTest::currentDataTag()))
                   .arg(counted)
                   .arg(cap)
                   .arg(elapsed)
                   .arg(mib(growth)));
        QVERIFY2(growth < cap + memoryMargin, qPrintable(mib(growth)));
    }

    // The quit ends a data call waiting under the library's bound at once,
    // as a failure that says why.
    void quitEndsAWaitingCall_data()
    {
        QTest::addColumn<bool>("blocking");
        QTest::newRow("async") << false;
        QTest::newRow("blocking") << true;
    }

    void quitEndsAWaitingCall()
    {
        QFETCH(bool, blocking);
        Minfos::ServiceAccess::setLibraryTimeoutForTesting(0);
        HttpReply silent;
        silent.silent = true;
        server.setReply("POST", "/Script/ScriptService", silent);
        Minfos::ServiceProvider &provider = pointAt(server.baseUrl().toString());
        // Raised from the call's own wait once the server holds the request.
        QTimer quitter;
        quitter.setInterval(20);
        connect(&quitter, &QTimer::timeout, this, [&] {
            if (server.requestCount() > 0 && !QuitSignal::isRaised())
                QuitSignal::raise();
        });
        quitter.start();
        QElapsedTimer clock;
        clock.start();
        const CallOutcome outcome = getScripts(provider, blocking, 60000);
        const qint64 elapsed = clock.elapsed();
        quitter.stop();
        const bool raised = QuitSignal::isRaised();
        QuitSignal::resetForTesting();
        QVERIFY(raised);
        QVERIFY2(outcome.ended, "the call never ended");
        QCOMPARE(outcome.scripts, -1);
        QCOMPARE(outcome.fault, QStringLiteral("Fault code 5: ") + QuitSignal::reason());
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
    }
};

TAVRIN_TEST_CORE_MAIN(TestSteadyRepliesMinfos)
#include "test_steadyreplies_minfos.moc"
