#pragma once

#include "cloudmodels/login.h"
#include "session/general.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace TavrinEXCloud {

// The cloud client's front towards the engine: reads the cloud settings,
// makes the shared session, logs in, and every upload-check interval asks
// the cloud which analytics uploads it wants, emitting requestUpload for
// each entry that carries a usable update request. Relays the session's
// login and refresh results.
//
// Main thread only. Calling order: setParameters, then initialise (a new
// session; the old one lives on while a wrapper holds it), then authorise.
// Repeated initialise or authorise add no connections: the check timer is
// connected once, the relays once per session, and a replaced session's are
// cut, so only the current session's login results are relayed (a login's
// own answer, given to the caller that waits for it, comes from whichever
// session sent it). The refresh period and the upload-check interval are at
// least minimumPeriodMs in the run, while the settings file keeps what the
// administrator wrote. A login refused for missing credentials still ends in
// authorisationCompletedE and initialisationCompletedE, on a later turn, so a
// caller waiting for the answer always gets one.
class IntegrationManager : public QObject
{
    Q_OBJECT
public:
    // No build sends anywhere real until the maker's address is configured:
    // the default lies under a reserved domain.
    static constexpr const char *defaultBaseAddress = "https://cloud.tavrin.invalid";
    // When set, the base address of this run whatever the settings say.
    static constexpr const char *baseAddressVariable = "TAVRIN_CLOUD_BASE_ADDRESS";
    static constexpr qint64 defaultTimeoutMs = 3600000;
    static constexpr qint64 defaultUploadCheckIntervalMs = 3600000;
    static constexpr int retryLimit = 2;
    // The shortest refresh period (request time-out) and upload-check
    // interval; tests lower it to run their timers fast.
    static constexpr qint64 minimumPeriodMs = 60000;
    static void setMinimumPeriodForTesting(qint64 milliseconds);

    IntegrationManager();
    ~IntegrationManager() override;

    void setParameters();
    void initialise();
    void authorise();
    void authorise(const QString &user, const QString &password, const QString &key);
    // A login whose caller waits for its answer: answered runs once, on this
    // object's thread, with the outcome of this login alone, never with
    // another's (a login at start, a re-login); false also when it was
    // refused before anything was sent.
    void authorise(const QString &user, const QString &password, const QString &key,
                   std::function<void(bool ok)> answered);
    void checkCloudUploadRequirement();
    void processLastUploadStatsResponse(const TVXC_LastEtlQueue_inner &entry);

    std::shared_ptr<General> general() const { return m_session; }

    // As read by setParameters (tests, diagnostics).
    QString baseAddress() const { return m_baseAddress; }
    QString key() const { return m_key; }
    QString user() const { return m_user; }
    qint64 timeout() const { return m_timeout; }
    qint64 uploadCheckInterval() const { return m_uploadCheckInterval; }
    bool wasEncrypted() const { return m_encrypted; }
    const QTimer *uploadCheckTimer() const { return m_uploadCheckTimer; }

signals:
    void authorisationCompletedOK();
    void authorisationCompletedE();
    void unauthorisationCompletedOK();
    void unauthorisationCompletedE();
    void initialisationCompletedOK();
    void initialisationCompletedE();
    void refreshCompletedOK();
    void refreshCompletedE();
    void requestUpload(QDateTime fromDate, QDateTime toDate, const QString &integrationEndpoint,
                       bool isInitialUpload, const QString &token);

private:
    // The login's number in the session's loginAnswered (0: no session).
    quint64 login(const QString &user, const QString &password, const QString &key);
    void loginAnswered(quint64 login, bool ok);
    void uploadCheckTick();

    QString m_version = QStringLiteral("1.1");
    std::shared_ptr<General> m_session;
    bool m_encrypted = false;
    QString m_baseAddress;
    QString m_key;
    QString m_user;
    qint64 m_timeout = defaultTimeoutMs;
    QString m_password;
    QTimer *m_uploadCheckTimer;
    qint64 m_uploadCheckInterval = defaultUploadCheckIntervalMs;
    // The callers waiting for their own login's answer, by its number.
    QHash<quint64, std::function<void(bool)>> waitingLogins;
};

} // namespace TavrinEXCloud
