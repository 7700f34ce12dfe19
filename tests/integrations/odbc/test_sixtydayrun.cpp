#include "cipher/cipher.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "odbc/odbcstatement.h"
#include "partnerlist.h"
#include "session/dispatcher.h"
#include "settings/appsettings.h"

#include "httpserver.h"
#include "logcapture.h"
#include "lotsapitesting.h"
#include "lotsfixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDate today(2024, 6, 15);

struct Progress
{
    double value;
    QString text;
};

} // namespace

// The 60-day calculation end to end: Corum LOTS (a SQLite fixture behind
// the SQLite ODBC driver) read window by window on a pool thread, the
// login and the guild post at the cloud stand-in, the progress and the
// result file.
class TestSixtyDayRun : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QScopedPointer<LotsFixture> fixture;
    HttpServer cloud;
    LogCapture *log = nullptr;
    IntegrationHandler *handler = nullptr;
    LotsApiUnderTest *lots = nullptr;
    QList<Progress> progress;
    QList<QPair<int, QString>> responses;

    // Starts a run and waits for its end: a response or a progress at 1.0.
    bool run(const QString &user = "anna", const QString &password = "pw", const QString &key = "LOC-7")
    {
        progress.clear();
        responses.clear();
        handler->sixtyDayDispensingCalculate(user, password, key);
        return QTest::qWaitFor([&] { return !responses.isEmpty() || (!progress.isEmpty() && progress.last().value >= 1.0); },
                               60000);
    }

    QList<HttpRequest> posts() const
    {
        QList<HttpRequest> found;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.path == "/api/upload-guildcalc")
                found << request;
        }
        return found;
    }

    static QString resultFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
               + "/60-Day-Calculator-Stats-15-06-2024.txt";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = new LogCapture(this);
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        fixture.reset(new LotsFixture(dir.filePath(QStringLiteral("lots.db"))));
        QVERIFY(fixture->isValid());
        // Scripts over the year before today: two on one day, one in the
        // first window, one in the last, one a year and a day before (left out).
        const QList<QPair<int, QDateTime>> scripts{{1, QDateTime(QDate(2023, 6, 15), QTime(9, 0))},
                                                   {2, QDateTime(QDate(2023, 11, 2), QTime(9, 0))},
                                                   {3, QDateTime(QDate(2023, 11, 2), QTime(15, 0))},
                                                   {4, QDateTime(QDate(2024, 6, 14), QTime(23, 0))},
                                                   {5, QDateTime(QDate(2023, 6, 14), QTime(9, 0))}};
        for (const auto &s : scripts)
            QVERIFY(fixture->addScript(s.first, {{"DateTimeDispensed", s.second}, {"NHSCodeDispensed", "8189B"}}));

        QVERIFY(cloud.start());
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            Cipher cipher;
            settings->setValue("Integration/CorumLotsServerName", "127.0.0.1");
            settings->setValue("Integration/CorumLotsDatabaseName", fixture->path());
            settings->setValue("Integration/CorumLotsUsername", "lots");
            settings->setValue("Integration/CorumLotsPassword", cipher.encrypt("not-a-real-secret"));
            settings->setValue("Integration/CorumLotsEnabled", true);
            settings->setValue("TavrinEXCloud/baseAddress", cloud.baseUrl().toString());
            // A silent cloud holds the request queue until this time-out.
            settings->setValue("TavrinEXCloud/timeout", 3000);
        }
        PartnerList partners = Partners::list();
        for (Partner &partner : partners) {
            if (partner.publishedName == QLatin1String("CorumLotsApi"))
                partner.make = [](QObject *parent, const QList<IntegrationApi *> &) { return new LotsApiUnderTest(parent); };
        }
        handler = new IntegrationHandler(this, nullptr, partners);
        handler->setSixtyDayToday([] { return today; });
        handler->setSixtyDayLists(QStringLiteral(TAVRIN_DRUG_LISTS "/60days_drugs.json"),
                                  QStringLiteral(TAVRIN_DRUG_LISTS "/60days_drugs_tranch_1.json"));
        lots = dynamic_cast<LotsApiUnderTest *>(handler->integrations().value("corumlots").data());
        QVERIFY(lots && lots->isActive());
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this](double value, const QString &text) { progress << Progress{value, text}; });
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateResponse, this,
                [this](int id, const QString &text) { responses << qMakePair(id, text); });
    }

    void init()
    {
        auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
        QVERIFY(QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; }));
        cloud.clearReplies();
        cloud.clearRequests();
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok\"}"));
        cloud.setReply("POST", "/api/upload-guildcalc", HttpReply::json("{}"));
        QFile::remove(resultFile());
        handler->setSixtyDayWait(10000);
    }

    void aWholeRun()
    {
        QVERIFY(run());
        QVERIFY(responses.isEmpty());
        QCOMPARE(progress.first().text, QString("Connecting to your dispensing system..."));
        QCOMPARE(progress.first().value, 0.0);
        int windows = 0;
        for (const Progress &p : progress)
            windows += p.text == "Processing prescriptions...";
        QCOMPARE(windows, 74);   // the year holds 29 February
        QCOMPARE(progress.at(progress.size() - 2).text, QString("Preparing your results..."));
        QCOMPARE(progress.last().text, QString("Complete! An email has been sent with your results"));
        QCOMPARE(progress.last().value, 1.0);

        const QList<HttpRequest> sent = posts();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("authorization"), QByteArray("Bearer tok"));
        const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
        // Each fixture script has a patient of its own.
        QCOMPARE(body.value("total_scripts").toInt(), 4);
        QCOMPARE(body.value("total_patients").toInt(), 4);
        QCOMPARE(body.value("total_visits").toInt(), 4);
        const QJsonArray tranches = body.value("guild_tranch_stats").toArray();
        QCOMPARE(tranches.at(0).toObject().value("affected_scripts").toInt(), 4);
        QCOMPARE(tranches.at(1).toObject().value("affected_scripts").toInt(), 4);
        QFile file(resultFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), body);
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("logins");
        QTest::newRow("the cloud refuses") << "pw" << 401 << 1;
        QTest::newRow("no password: no login at all") << "" << 200 << 0;
    }

    void refusedLogins()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(int, logins);
        cloud.setReply("POST", "/api/login", HttpReply::json("{}", status));
        QVERIFY(run("anna", password));
        QCOMPARE(responses, (QList<QPair<int, QString>>{{-1, "Invalid credentials"}}));
        QVERIFY(progress.isEmpty());
        QCOMPARE(cloud.requestCount(), logins);
        QVERIFY(!QFile::exists(resultFile()));
    }

    void uploadOutcomes_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("last");
        QTest::newRow("401 then 200") << QList<int>{401, 200} << 2 << "Complete! An email has been sent with your results";
        QTest::newRow("500") << QList<int>{500} << 1 << "Failed to send email";
    }

    void uploadOutcomes()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, sent);
        QFETCH(QString, last);
        QList<HttpReply> replies;
        for (int status : statuses)
            replies << HttpReply::json("{}", status);
        cloud.setReplies("POST", "/api/upload-guildcalc", replies);
        QVERIFY(run());
        QCOMPARE(progress.last().text, last);
        QCOMPARE(posts().size(), sent);
        if (sent == 2)
            QCOMPARE(posts().at(0).body, posts().at(1).body);
        QVERIFY(QFile::exists(resultFile()));   // written whatever the outcome
    }

    void silentCloudEndsTheWaits()
    {
        handler->setSixtyDayWait(500);
        HttpReply silent;
        silent.silent = true;
        cloud.setReply("POST", "/api/login", silent);
        QVERIFY(run());
        QCOMPARE(responses, (QList<QPair<int, QString>>{{-1, "Invalid credentials"}}));
    }

    // A reader holding Corum LOTS's lock makes a window fail once: it is read
    // again; held for good, the run stops with nothing sent.
    void windowsThatFailToRead_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("completes");
        QTest::newRow("fails once") << 1200 << true;
        QTest::newRow("fails for good") << 60000 << false;
    }

    void windowsThatFailToRead()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, completes);
        auto lock = std::make_shared<std::unique_lock<QMutex>>(lots->connectionLock(), std::defer_lock);
        // Taken on this thread (the run's thread waits until it is held)
        // before the first window is read.
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this, lock, holdMs](double, const QString &text) {
                    if (text != "Connecting to your dispensing system...")
                        return;
                    QMetaObject::invokeMethod(this, [this, lock, holdMs] {
                        lock->lock();
                        QTimer::singleShot(holdMs, this, [lock] { if (lock->owns_lock()) lock->unlock(); });
                    }, Qt::BlockingQueuedConnection);
                }, Qt::DirectConnection);
        QVERIFY(run());
        if (lock->owns_lock())
            lock->unlock();
        disconnect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this, nullptr);
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this](double value, const QString &text) { progress << Progress{value, text}; });
        if (completes) {
            QCOMPARE(progress.last().text, QString("Complete! An email has been sent with your results"));
        } else {
            QCOMPARE(progress.last().text, QString("Could not read scripts from corumlots; nothing was sent"));
            QCOMPARE(posts().size(), 0);
            QVERIFY(!QFile::exists(resultFile()));
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestSixtyDayRun)
#include "test_sixtydayrun.moc"
