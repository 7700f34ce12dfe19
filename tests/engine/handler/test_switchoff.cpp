#include "database/database.h"
#include "frednxt/frednxtofficeapi.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "rest/zapi.h"
#include "settings/appsettings.h"

#include "handlerfixture.h"
#include "logcapture.h"
#include "pgstandin.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using PollKind = IntegrationHandler::PollKind;

void store(const QString &key, const QVariant &value)
{
    std::unique_ptr<QSettings> settings(AppSettings::open());
    settings->setValue(key, value);
}

IntegrationItem *script(const QString &sourceId)
{
    return new IntegrationItem(sourceId, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                               {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                               {}, {}, 2, QDateTime::currentDateTime(), QStringLiteral("Match"),
                               QStringLiteral("TPP"), 1.0, sourceId);
}

IntegrationInvoiceItem *invoice(const QString &sourceId)
{
    return new IntegrationInvoiceItem({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 1, {}, QStringLiteral("INV-") + sourceId,
                                      QDateTime::currentDateTime(),
                                      {{QStringLiteral("T1"), QStringLiteral("Item one"), QStringLiteral("M1"), 1.0, false}},
                                      sourceId);
}

// The answer a partner's read gives: one record of the kind.
void answerWithOneRecord(IntegrationApi *partner, PollKind kind)
{
    if (kind == PollKind::Prescriptions)
        emit partner->getScriptsComplete({script(QStringLiteral("late-1"))}, false);
    else
        emit partner->getInvoicesComplete({invoice(QStringLiteral("late-1"))}, false);
}

// Its own timers (the daily re-login, a refresh), not those of its helpers.
QList<QTimer *> runningOwnTimers(const IntegrationApi *partner)
{
    QList<QTimer *> running;
    const QList<QTimer *> timers = partner->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer *timer : timers) {
        if (timer->isActive())
            running << timer;
    }
    return running;
}

} // namespace

// A partner the user switched off stays off, for every partner of the list:
// no answer that arrives later (a read, a login or connection reply, a cache
// load) makes it active again, none of its own timers runs, the handler's
// polls ask nothing of it and queue nothing of its, and its own last update
// time waits for it: switched on again it is read from there. The handler is
// made from the partner list, the local database is the PostgreSQL stand-in,
// and Z Software's service the loopback stand-in.
class TestSwitchOff : public QObject
{
    Q_OBJECT

    PgStandIn local;
    ZStandIn zService;
    LogCapture log;
    Database *db = nullptr;
    std::unique_ptr<IntegrationHandler> handler;
    // The stored last update times before the first poll.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);

    IntegrationHandler *makeHandler()
    {
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, Partners::list());
        // A read to a partner that is not there ends its round no later than this.
        handler->setAnswerTimeout(5000);
        if (!startTestsAnswered(*handler))
            qWarning("a partner's connection test of the start never answered");
        return handler.get();
    }

    // The partners in the order of the list (the exporter comes after them).
    QList<IntegrationApi *> partnersInListOrder() const
    {
        QList<IntegrationApi *> made;
        const QObjectList children = handler->children();
        for (QObject *child : children) {
            if (auto *integration = qobject_cast<IntegrationApi *>(child))
                made << integration;
        }
        return made.mid(0, Partners::list().size());
    }

    static auto roundEnd(PollKind kind)
    {
        return kind == PollKind::Prescriptions ? &IntegrationHandler::prescriptionPollFinished
                                               : &IntegrationHandler::invoicePollFinished;
    }

    void startTimerPoll(PollKind kind)
    {
        if (kind == PollKind::Prescriptions)
            handler->pollPrescriptionsSlot();
        else
            handler->pollInvoicesSlot();
    }

    // One timer poll of the kind, to the end of its round.
    bool timerPoll(PollKind kind, bool *complete = nullptr)
    {
        QSignalSpy finished(handler.get(), roundEnd(kind));
        startTimerPoll(kind);
        if (finished.isEmpty() && !finished.wait(30000))
            return false;
        if (complete)
            *complete = finished.first().at(0).toBool();
        return true;
    }

    int queuedRecords(PollKind kind)
    {
        return int((kind == PollKind::Prescriptions ? local.recordedScripts() : local.recordedInvoices()).size());
    }

    QString askedFrom(const QString &key, const QDateTime &from) const
    {
        return key + QStringLiteral(" is asked from ") + from.toString(Qt::ISODateWithMs);
    }

    int activationLines() const
    {
        static const QRegularExpression activated(QStringLiteral("\\bactivated\\b"));
        return int(log.lines().filter(activated).size());
    }

    QTimer *zRefreshTimer(ZApi *z) const
    {
        return z->findChild<QTimer *>(QStringLiteral("refreshTokenTimer"));
    }

    ZApi *zSoftware() const
    {
        return qobject_cast<ZApi *>(handler->integrations().value(QStringLiteral("z")).data());
    }

    // Z Software switched on, pointed at the stand-in, logged in by its start.
    ZApi *loggedInZSoftware()
    {
        store(QStringLiteral("Integration/zApiEnabled"), true);
        store(QStringLiteral("Integration/zApiUrlString"), zService.url());
        makeHandler();
        ZApi *z = zSoftware();
        if (z && !QTest::qWaitFor([z] { return z->isActive(); }, 20000))
            return nullptr;
        return z;
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY2(local.start(), qPrintable(local.errorText()));
        QVERIFY(zService.start());
        store(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        new NetworkManager(nullptr, this);
        db = new Database(this);
    }

    void init()
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        store(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        local.setVersions(7, QStringLiteral("1.13.20"));
        local.clearRecords();
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(local.port()));
        QVERIFY(db->checkVersion());
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        store(QStringLiteral("Integration/invoiceLastUpdate"), start);
        // Partners that go online are pointed at loopback; nothing answers
        // there but Z Software's stand-in.
        store(QStringLiteral("Integration/zApiUrlString"), ZStandIn::closedUrl());
        store(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("pharmacy key"));
        store(QStringLiteral("Integration/zApiLoginSecret"), ZStandIn::loginSecret());
        store(ZApi::requestTimeoutKey, 2000);
        store(QLatin1String(FredNxtOfficeApi::baseUrlKey), ZStandIn::closedUrl());
        store(QLatin1String(FredNxtOfficeApi::requestTimeoutKey), 2000);
        zService.server().clearReplies();
        zService.server().clearRequests();
        zService.acceptLogin();
        log.clear();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            fprintf(stderr, "%s", qPrintable(log.text()));
        // Reads to partners that are not there end on their own.
        QThreadPool::globalInstance()->waitForDone(30000);
        handler.reset();
    }

    void everyPartnerSwitchedOffStaysOff_data()
    {
        QTest::addColumn<int>("place");
        const PartnerList partners = Partners::list();
        for (int i = 0; i < partners.size(); ++i)
            QTest::newRow(qPrintable(partners.at(i).publishedName)) << i;
    }

    void everyPartnerSwitchedOffStaysOff()
    {
        QFETCH(int, place);
        makeHandler();
        IntegrationApi *partner = partnersInListOrder().value(place);
        QVERIFY(partner);
        const QString key = partner->dispensingName();

        // Switched on, a connection result makes it active.
        partner->setEnabled(true);
        partner->setActive(true);
        QVERIFY(partner->isEnabledAndActive());
        QVERIFY(partner->isPrescriptionsEnabled() || partner->isInvoicesEnabled());
        const PollKind kind = partner->isPrescriptionsEnabled() ? PollKind::Prescriptions : PollKind::Invoices;

        // (a) Switched off while the read a timer poll asked for is in
        // flight: its answer ends the partner's part of the round, and its
        // records stay with the partner.
        QSignalSpy finished(handler.get(), roundEnd(kind));
        startTimerPoll(kind);
        QVERIFY(log.contains(askedFrom(key, start)));
        QSignalSpy activeChanges(partner, &IntegrationApi::activeChanged);
        partner->setEnabled(false);
        QVERIFY(!partner->isActive());
        QCOMPARE(activeChanges.count(), 1);
        answerWithOneRecord(partner, kind);
        QVERIFY(!finished.isEmpty() || finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(queuedRecords(kind), 0);
        QCOMPARE(handler->partnerLastUpdate(kind, key), start);
        QVERIFY(!partner->isActive());

        // (b) A login or connection-test reply that arrives now, as every
        // answer does, through setActive.
        log.clear();
        partner->setActive(true);
        QVERIFY(!partner->isActive());
        QCOMPARE(activationLines(), 0);

        // (c) None of its own timers (re-login, refresh) runs.
        QCOMPARE(runningOwnTimers(partner), QList<QTimer *>());

        // The next polls, a timer's and a peer's, ask nothing of it.
        log.clear();
        bool complete = false;
        QVERIFY(timerPoll(kind, &complete));
        QVERIFY(complete);
        QSignalSpy peerFinished(handler.get(), roundEnd(kind));
        if (kind == PollKind::Prescriptions)
            handler->pollPrescriptions(start, QDateTime::currentDateTime(), false);
        else
            handler->pollInvoices(start, QDateTime::currentDateTime(), false);
        QVERIFY(!peerFinished.isEmpty() || peerFinished.wait(30000));
        QVERIFY2(!log.contains(key + QStringLiteral(" is asked from")), qPrintable(log.text()));
        QCOMPARE(queuedRecords(kind), 0);
        QCOMPARE(handler->partnerLastUpdate(kind, key), start);
        QVERIFY(!partner->isActive());

        // Switched on again and reached: the next poll reads from its own time.
        log.clear();
        partner->setEnabled(true);
        partner->setActive(true);
        QVERIFY(timerPoll(kind));
        QVERIFY2(log.contains(askedFrom(key, start)), qPrintable(log.text()));
    }

    // Z Software's login reply arrives after the switch-off: it stays off,
    // logs no activation and arms no re-login.
    void zSoftwareLoginReplyAfterTheSwitchOff()
    {
        ZApi *z = loggedInZSoftware();
        QVERIFY(z);
        QVERIFY(zRefreshTimer(z)->isActive());
        zService.server().clearRequests();
        log.clear();
        QSignalSpy activeChanges(z, &IntegrationApi::activeChanged);
        // The dialog's Apply: a login, whose reply is still to come.
        z->start(z->accessKey(), z->urlString());
        z->setEnabled(false);
        QVERIFY(!zRefreshTimer(z)->isActive());
        const int beforeReply = int(activeChanges.count());
        // The reply sets the flag once more when it comes.
        QTRY_VERIFY_WITH_TIMEOUT(activeChanges.count() > beforeReply, 20000);
        QCOMPARE(zService.requestsTo("/Api/Login/user").size(), 1);
        QVERIFY(!z->isActive());
        QVERIFY(!log.contains(QStringLiteral("Z Software integration activated")));
        QVERIFY(!zRefreshTimer(z)->isActive());
    }

    // The daily re-login due at once (its time injected) does not run once
    // the integration is switched off.
    void zSoftwareReloginTimerStopsAtTheSwitchOff()
    {
        ZApi *z = loggedInZSoftware();
        QVERIFY(z);
        zRefreshTimer(z)->start(0);
        z->setEnabled(false);
        QVERIFY(!zRefreshTimer(z)->isActive());
        zService.server().clearRequests();
        QCoreApplication::processEvents();
        QVERIFY(zService.requestsTo("/Api/Login/user").isEmpty());
        QVERIFY(!z->isActive());
    }

    // Z Software's scripts read in flight when it is switched off: nothing
    // reaches the queue and its window stays; switched on again, the next
    // poll logs in, reads from its own time and queues the scripts once.
    void zSoftwareReadInFlightAtTheSwitchOff()
    {
        ZApi *z = loggedInZSoftware();
        QVERIFY(z);
        zService.answerOneScript();
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptionsSlot();
        QVERIFY(log.contains(askedFrom(QStringLiteral("z"), start)));
        z->setEnabled(false);
        QVERIFY(!finished.isEmpty() || finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(!zService.requestsTo("/Api/Script/Query").isEmpty());
        QCOMPARE(local.recordedScripts().size(), 0);
        QCOMPARE(handler->partnerLastUpdate(PollKind::Prescriptions, QStringLiteral("z")), start);
        QVERIFY(!z->isActive());

        zService.server().clearRequests();
        QVERIFY(timerPoll(PollKind::Prescriptions));
        QCOMPARE(zService.dataPaths(), QStringList());
        QCOMPARE(local.recordedScripts().size(), 0);

        log.clear();
        z->setEnabled(true);
        bool complete = false;
        QVERIFY(timerPoll(PollKind::Prescriptions, &complete));
        QVERIFY2(complete, qPrintable(log.text()));
        QVERIFY(log.contains(askedFrom(QStringLiteral("z"), start)));
        QVERIFY(z->isActive());
        const QJsonArray queued = local.recordedScripts();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().toObject().value(QStringLiteral("IntegrationQueueSourceID")).toString(),
                 QStringLiteral("zID-501"));
        QVERIFY(handler->partnerLastUpdate(PollKind::Prescriptions, QStringLiteral("z")) > start);
    }
};

TAVRIN_TEST_MAIN(TestSwitchOff)
#include "test_switchoff.moc"
