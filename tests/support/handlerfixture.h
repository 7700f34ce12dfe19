#pragma once

// The agent's core around the integration handler, for a partner's test
// from end to end: the local database on the PostgreSQL stand-in,
// authorised by its handshake; the peer network on loopback links only (no
// discovery broadcast); the process's log, captured; and the handler made
// from the partner list once the test has stored its partner's settings.
// Header only: its users link the engine and the partners, the rest of the
// test support does not.
#include "core/integrationapi.h"
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "odbcstandin.h"
#include "peertestkit.h"
#include "pgstandin.h"

#include <QDateTime>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

// Waits until no partner of handler has a connection test of its start
// still to answer (they run off the window's thread).
inline bool startTestsAnswered(const IntegrationHandler &handler, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&handler] {
        const IntegrationRegistry &partners = handler.integrations();
        for (auto it = partners.cbegin(); it != partners.cend(); ++it) {
            if (it.value() && it.value()->isTestingConnection())
                return false;
        }
        return true;
    }, timeoutMs);
}

class HandlerFixture
{
public:
    PgStandIn server;
    LogCapture log;
    NetworkManager *network = nullptr;
    Database *database = nullptr;
    IntegrationHandler *handler = nullptr;
    // Why start() or addPartnerDriver() failed.
    QString failure;

    // Starts the stand-in and the agent's objects (children of owner), Qt's
    // messages going to the log as in the agent. Not yet the handler: the
    // caller first stores its partner's settings, then calls makeHandler().
    bool start(QObject *owner)
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        if (!server.start()) {
            failure = server.errorText();
            return false;
        }
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        }
        network = new NetworkManager(nullptr, owner);
        database = new Database(owner);
        server.serve(*database);
        if (!database->checkVersion()) {
            failure = QStringLiteral("the local database's handshake failed");
            return false;
        }
        return true;
    }

    // The partner's own ODBC driver, listed under a newer SQL Server driver
    // name than the local database's: the partner objects made after this
    // pick it, while the local database keeps its own.
    bool addPartnerDriver(const QString &driverLibrary)
    {
        if (OdbcStandIn::addDriver(server.odbcIniFolder(), QString::fromLatin1(partnerDriverName), driverLibrary))
            return true;
        failure = QStringLiteral("the partner's driver could not be listed");
        return false;
    }
    static constexpr const char *partnerDriverName = "ODBC Driver 19 for SQL Server";

    // The handler with every partner of the list, as the root object makes
    // it, or with the partners a test gives.
    // Once the partners' connection tests of the start have answered.
    IntegrationHandler *makeHandler(QObject *owner, const PartnerList &partners = Partners::list())
    {
        handler = new IntegrationHandler(owner, nullptr, partners);
        if (!startTestsAnswered(*handler))
            failure = QStringLiteral("a partner's connection test of the start never answered");
        return handler;
    }

    // The partner the handler registered under its dispensing name, as T.
    template <typename T>
    T *partner(const QString &dispensingName) const
    {
        return qobject_cast<T *>(handler->integrations().value(dispensingName).data());
    }

    // How one poll's round ended: complete, incomplete (a read failed and
    // the window is kept), or not at all within the time allowed.
    enum PollEnd { Complete, Incomplete, NoAnswer };
    friend char *toString(PollEnd end)
    {
        return qstrdup(end == Complete ? "Complete" : end == Incomplete ? "Incomplete" : "NoAnswer");
    }

    // One poll of the window through the handler.
    PollEnd pollPrescriptions(const QDateTime &from, const QDateTime &to, int timeoutMs = 30000)
    {
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(from, to, false);
        return ending(finished, timeoutMs);
    }
    PollEnd pollInvoices(const QDateTime &from, const QDateTime &to, int timeoutMs = 30000)
    {
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(from, to, false);
        return ending(finished, timeoutMs);
    }

    // One poll as the timer makes it: the window from where the last
    // complete round ended.
    PollEnd timerPoll(IntegrationHandler::PollKind kind, int timeoutMs = 30000)
    {
        const bool prescriptions = kind == IntegrationHandler::PollKind::Prescriptions;
        QSignalSpy finished(handler, prescriptions ? &IntegrationHandler::prescriptionPollFinished
                                                   : &IntegrationHandler::invoicePollFinished);
        if (prescriptions)
            handler->pollPrescriptionsSlot();
        else
            handler->pollInvoicesSlot();
        return ending(finished, timeoutMs);
    }

    // The partners the handler made before this one, in the list's order.
    QStringList madeBefore(QObject *partner) const
    {
        QStringList names;
        for (QObject *child : handler->children()) {
            if (child == partner)
                return names;
            if (auto *integration = qobject_cast<IntegrationApi *>(child))
                names << integration->dispensingName();
        }
        return {};
    }

    // A peer on a loopback link asks whether a partner is active (question)
    // and hears question + 1: "true" while the partner is active (the caller
    // makes it so) and the local database is authorised, "false" once it is
    // not; the numbers beside the question get no answer. Restores the
    // database's authorisation.
    void checkPeerStatusAnswer(int question)
    {
        RawPeer peer;
        QVERIFY(peer.joinAs(*network, "till-1"));

        QVERIFY(database->checkVersion());
        peer.write(Cbor::message(question, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(question + 1, QStringLiteral("true"))));

        database->setDbAuthorized(false);
        peer.write(Cbor::message(question - 1, "?") + Cbor::message(question + 1, "?") + Cbor::message(question, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(question + 1, QStringLiteral("false"))));
        QTest::qWait(100);
        int answers = 0;
        for (const auto &message : peer.messages())
            answers += message.first == question + 1 ? 1 : 0;
        QCOMPARE(answers, 2);
        QVERIFY(database->checkVersion());
    }

private:
    static PollEnd ending(QSignalSpy &finished, int timeoutMs)
    {
        if (finished.isEmpty() && !finished.wait(timeoutMs))
            return NoAnswer;
        return finished.at(0).at(0).toBool() ? Complete : Incomplete;
    }
};
