#include "database/database.h"
#include "handler/integrationhandler.h"
#include "handler/setasidefile.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "odbc/corumclearapi.h"
#include "partnerlist.h"
#include "rest/zapi.h"
#include "settings/appsettings.h"

#include "corumclearfixture.h"
#include "handlerfixture.h"
#include "logcapture.h"
#include "pgstandin.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

void store(const QString &key, const QVariant &value)
{
    std::unique_ptr<QSettings> settings(AppSettings::open());
    settings->setValue(key, value);
}

// Rows of the partner's view are stored in UTC; the windows are local.
QDateTime utc(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

const QString corumKey = QStringLiteral("corumclear");
const QString zKey = QStringLiteral("z");

} // namespace

// Each partner keeps its own window: one that is down, one that fails on
// every read, one record the database refuses every time, hold nothing but
// their own, and lose nothing. Corum Clear (its view in a cluster of its
// own) and Z Software (the loopback stand-in of its REST service) against
// the PostgreSQL stand-in of the local database.
class TestPartnerWindows : public QObject
{
    Q_OBJECT

    CorumClearFixture corum;
    PgStandIn local;
    ZStandIn zService;
    LogCapture log;
    Database *db = nullptr;
    std::unique_ptr<IntegrationHandler> handler;
    const QDateTime start = utc(4, 1).toLocalTime();

    IntegrationHandler *makeHandler(bool corumEnabled, bool zEnabled)
    {
        store(QStringLiteral("Integration/CorumClearEnabled"), corumEnabled);
        store(QStringLiteral("Integration/zApiEnabled"), zEnabled);
        store(QStringLiteral("Integration/zApiUrlString"), zService.url());
        store(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("pharmacy key"));
        store(QStringLiteral("Integration/zApiLoginSecret"), ZStandIn::loginSecret());
        store(ZApi::requestTimeoutKey, ZApi::defaultRequestTimeoutMs);
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, Partners::list());
        handler->setAnswerTimeout(20000);
        if (!startTestsAnswered(*handler))
            qWarning("a partner's connection test of the start never answered");
        return handler.get();
    }

    IntegrationApi *partner(const QString &key) const
    {
        return handler->integrations().value(key).data();
    }

    // Runs one timer poll and waits for its round to end.
    bool timerPoll(bool *complete)
    {
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptionsSlot();
        if (finished.isEmpty() && !finished.wait(30000))
            return false;
        *complete = finished.first().at(0).toBool();
        return true;
    }

    int timesQueued(const QString &sourceId)
    {
        return PgStandIn::column(local.recordedScripts(), "IntegrationQueueSourceID").count(sourceId);
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY2(corum.start(), qPrintable(corum.errorText()));
        QVERIFY2(local.start(), qPrintable(local.errorText()));
        QVERIFY(zService.start());
        zService.acceptLogin();
        CorumClearApi::setClientDirectoryForTesting(corum.clientDirectory());
        CorumClearApi::setUtilityTimeoutForTesting(3000);
        store(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        new NetworkManager(nullptr, this);
        db = new Database(this);
    }

    void init()
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        QFile::remove(SetAsideFile::path());
        log.clear();
        local.setVersions(7, QStringLiteral("1.13.20"));
        local.clearRecords();
        local.refuseSourceIds({});
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(local.port()));
        QVERIFY(db->checkVersion());
        QVERIFY(corum.clearRows());
        QVERIFY(corum.breakView(false));
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            fprintf(stderr, "%s", qPrintable(log.text()));
        handler.reset();
    }

    // A partner enabled but refusing connections from the agent's start is
    // not asked and keeps its window; once it is back, every record since
    // its stored time arrives.
    void aPartnerDownFromTheStartLosesNothing()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("81"), utc(4, 1, 10)),
                               CorumClearFixture::sampleRow(QStringLiteral("82"), utc(4, 1, 20))}));
        QVERIFY(corum.server().stopServer());
        makeHandler(true, false);
        QVERIFY(!partner(corumKey)->isActive());
        for (int poll = 0; poll < 2; ++poll) {
            bool complete = true;
            QVERIFY(timerPoll(&complete));
            QVERIFY(!complete);
            QCOMPARE(handler->prescriptionLastUpdate(), start);
            QCOMPARE(handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, corumKey), start);
        }
        QCOMPARE(log.lines().filter(QStringLiteral("corumclear is enabled but cannot be reached; its window is kept from")).size(), 1);

        QVERIFY(corum.server().startServer());
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QCOMPARE(timesQueued(QStringLiteral("corum-clear-81")), 1);
        QCOMPARE(timesQueued(QStringLiteral("corum-clear-82")), 1);
        QVERIFY(handler->prescriptionLastUpdate() > start);
        QVERIFY(log.contains(QStringLiteral("corumclear is asked again from")));
    }

    // Only the user switching a partner off stops it counting.
    void aPartnerSwitchedOffNoLongerHoldsTheSharedTime()
    {
        QVERIFY(corum.server().stopServer());
        makeHandler(true, false);
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QCOMPARE(handler->prescriptionLastUpdate(), start);
        partner(corumKey)->setEnabled(false);
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QVERIFY(handler->prescriptionLastUpdate() > start);
        QVERIFY(corum.server().startServer());
    }

    // Two partners, one failing on every read: the other's window moves poll
    // after poll; the shared time is the earlier of the two; the failing
    // one's records arrive once it recovers.
    void aFailingPartnerHoldsOnlyItsOwnWindow()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("91"), utc(4, 1, 10))}));
        zService.answerOneScript();
        makeHandler(true, true);
        QVERIFY(partner(corumKey)->isActive());
        QTRY_VERIFY(partner(zKey)->isActive());
        QVERIFY(corum.breakView(true));

        QDateTime zBefore = start;
        for (int poll = 0; poll < 2; ++poll) {
            bool complete = true;
            QVERIFY(timerPoll(&complete));
            QVERIFY(!complete);
            const QDateTime zNow = handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, zKey);
            QVERIFY2(zNow > zBefore, qPrintable(zNow.toString(Qt::ISODateWithMs)));
            zBefore = zNow;
            QCOMPARE(handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, corumKey), start);
            QCOMPARE(handler->prescriptionLastUpdate(), start);
        }
        QVERIFY(timesQueued(QStringLiteral("zID-501")) >= 2);
        QCOMPARE(timesQueued(QStringLiteral("corum-clear-91")), 0);

        QVERIFY(corum.breakView(false));
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QCOMPARE(timesQueued(QStringLiteral("corum-clear-91")), 1);
        const QDateTime corumNow = handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, corumKey);
        QVERIFY(corumNow > start);
        QCOMPARE(handler->prescriptionLastUpdate(),
                 std::min(corumNow, handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, zKey)));
    }

    // A record the database refuses every time is set aside after three
    // polls, whole, and the window moves on; the other records of its window
    // are queued once more at most after that.
    void aRecordRefusedThreeTimesIsSetAside()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("71"), utc(4, 1, 10)),
                               CorumClearFixture::sampleRow(QStringLiteral("72"), utc(4, 1, 11)),
                               CorumClearFixture::sampleRow(QStringLiteral("73"), utc(4, 1, 12))}));
        local.refuseSourceIds({QStringLiteral("corum-clear-71")});
        makeHandler(true, false);
        for (int poll = 1; poll <= 2; ++poll) {
            bool complete = true;
            QVERIFY(timerPoll(&complete));
            QVERIFY(!complete);
            QCOMPARE(handler->prescriptionLastUpdate(), start);
        }
        QVERIFY(!QFile::exists(SetAsideFile::path()));

        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QVERIFY(handler->prescriptionLastUpdate() > start);
        const QStringList setAside = log.lines().filter(QStringLiteral("Set aside after 3 refusals in a row"));
        QCOMPARE(setAside.size(), 1);
        QVERIFY(setAside.first().contains(QStringLiteral("sourceID: corum-clear-71")));
        QVERIFY(setAside.first().contains(SetAsideFile::path()));

        QFile file(SetAsideFile::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().isEmpty());
        const QJsonObject entry = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(entry.value(QStringLiteral("sourceID")).toString(), QStringLiteral("corum-clear-71"));
        QCOMPARE(entry.value(QStringLiteral("integration")).toString(), corumKey);
        QCOMPARE(entry.value(QStringLiteral("kind")).toString(), QStringLiteral("prescription"));
        QCOMPARE(entry.value(QStringLiteral("refusals")).toInt(), 3);
        QVERIFY(entry.value(QStringLiteral("reason")).toString().contains(QStringLiteral("value too long")));
        QVERIFY(QDateTime::fromString(entry.value(QStringLiteral("setAsideAt")).toString(), Qt::ISODateWithMs).isValid());
        const QJsonObject record = entry.value(QStringLiteral("record")).toObject();
        // Every field the queue procedure takes, as it was sent.
        QCOMPARE(record.size(), PgStandIn::scriptParams().size());
        for (const PgStandIn::Param &param : PgStandIn::scriptParams())
            QVERIFY2(record.contains(QLatin1String(param.name)), param.name);
        QCOMPARE(record.value(QStringLiteral("IntegrationQueueSourceID")).toString(), QStringLiteral("corum-clear-71"));
        QCOMPARE(record.value(QStringLiteral("PatientFirstName")).toString(), QStringLiteral("Ada"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

        const int afterSetAside = timesQueued(QStringLiteral("corum-clear-72"));
        QCOMPARE(afterSetAside, 3);
        for (int poll = 4; poll <= 5; ++poll) {
            QVERIFY(timerPoll(&complete));
            QVERIFY(complete);
        }
        QVERIFY(timesQueued(QStringLiteral("corum-clear-72")) <= afterSetAside + 1);
        QVERIFY(timesQueued(QStringLiteral("corum-clear-73")) <= afterSetAside + 1);
        QCOMPARE(log.lines().filter(QStringLiteral("Set aside after")).size(), 1);
    }

    // A record refused on some polls but taken in between starts counting again.
    void refusalsCountOnlyInARow()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("61"), utc(4, 1, 10))}));
        makeHandler(true, false);
        bool complete = true;
        local.refuseSourceIds({QStringLiteral("corum-clear-61")});
        QVERIFY(timerPoll(&complete));
        QVERIFY(timerPoll(&complete));
        QVERIFY(!complete);
        // Taken once: the window moves and the count starts again.
        local.refuseSourceIds({});
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QVERIFY(!QFile::exists(SetAsideFile::path()));
    }
};

TAVRIN_TEST_MAIN(TestPartnerWindows)
#include "test_partnerwindows.moc"
