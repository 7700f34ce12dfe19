#include "database/database.h"

#include <QDebug>
#include <QSqlError>
#include <QVersionNumber>

#include <utility>

namespace {

// Output texts come back in their full buffer; the answer ends at the first NUL.
QString cutAtNul(const QString &text)
{
    const int nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

bool Database::checkVersion()
{
    if (ip().isEmpty()) {
        setDbAuthorizationMessage(QStringLiteral("Database IP Address not set."));
        setDbAuthorized(false);
        return false;
    }
    syncOpenError.clear();
    const bool outcome = syncCall(&Database::authorizeIntegration);
    // A server that cannot be reached has not authorised the agent: leaving
    // the last outcome standing would show (and tell the peers) a working
    // database that is gone. The version stays the last one known.
    if (!outcome && !syncOpenError.isEmpty())
        publishHandshake(false, -1, QStringLiteral("Database failed to open, error: ") + syncOpenError,
                         false);
    return outcome;
}

void Database::checkVersionInBackground(QObject *context, std::function<void(bool)> done)
{
    const QPointer<QObject> guard(context);
    // The answer always comes later, never inside this call.
    const auto answerLater = [guard, done](bool authorised) {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [guard, done, authorised] {
                if (guard)
                    done(authorised);
            }, Qt::QueuedConnection);
    };
    if (ip().isEmpty()) {
        setDbAuthorizationMessage(QStringLiteral("Database IP Address not set."));
        setDbAuthorized(false);
        answerLater(false);
        return;
    }
    // A server that failed a moment ago is not asked again at once: a flood
    // of peer requests would otherwise log in once per request.
    if (!backgroundHandshakeRunning && lastFailedHandshake.isValid()
        && lastFailedHandshake.elapsed() < s_failedHandshakeRetryMs) {
        answerLater(false);
        return;
    }
    handshakeWaiters.append({guard, std::move(done)});
    if (backgroundHandshakeRunning)
        return;
    backgroundHandshakeRunning = true;
    watchJob<bool>(this, startJob(&Database::authorizeIntegration),
                   [this](const Outcome<bool> &outcome) { finishBackgroundHandshake(outcome); });
}

void Database::finishBackgroundHandshake(const Outcome<bool> &outcome)
{
    backgroundHandshakeRunning = false;
    // As for the window's check: a server that cannot be reached has not
    // authorised the agent.
    if (!outcome.value && !outcome.openError.isEmpty())
        publishHandshake(false, -1, QStringLiteral("Database failed to open, error: ") + outcome.openError,
                         false);
    if (outcome.value)
        lastFailedHandshake.invalidate();
    else
        lastFailedHandshake.start();
    const QList<HandshakeWaiter> waiters = std::exchange(handshakeWaiters, {});
    for (const HandshakeWaiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(outcome.value);
    }
}

bool Database::authorizeIntegration(QSqlQuery query)
{
    bool outcome = false;
    bool hasVersion = false;
    int version = -1;
    QString message;

    if (!query.prepare(QStringLiteral("{CALL AuthorizeIntegration(:IntegrationVersion,"
                                      ":DatabaseVersion,:DatabaseIntegrationVersion)}"))) {
        message = QStringLiteral("AuthorizeIntegration query could not be prepared");
    } else {
        query.bindValue(QStringLiteral(":IntegrationVersion"), QString::fromLatin1(integrationVersion));
        query.bindValue(QStringLiteral(":DatabaseVersion"), -1, QSql::Out);
        query.bindValue(QStringLiteral(":DatabaseIntegrationVersion"), QString(100, QChar(0)),
                        QSql::Out);
        if (!query.exec()) {
            message = QStringLiteral("AuthorizeIntegration query could not be executed ")
                + query.lastError().text();
        } else {
            hasVersion = true;
            version = query.boundValue(QStringLiteral(":DatabaseVersion")).toInt();
            const QVersionNumber expected = QVersionNumber::fromString(
                cutAtNul(query.boundValue(QStringLiteral(":DatabaseIntegrationVersion")).toString()));
            const QVersionNumber own = QVersionNumber::fromString(QString::fromLatin1(integrationVersion));
            const QVersionNumber expectedMinor(expected.majorVersion(), expected.minorVersion());
            const QVersionNumber ownMinor(own.majorVersion(), own.minorVersion());
            if (QVersionNumber::compare(expected, own) > 0) {
                message = QStringLiteral(
                    "Tavrin Integration is out of date, please update to the newest version.");
            } else if (QVersionNumber::compare(expectedMinor, ownMinor) < 0) {
                message = QStringLiteral(
                    "Tavrin Database is out of date, please update to the newest version.");
            } else {
                outcome = true;
                message = QStringLiteral("Tavrin Integration is up to date.");
            }
        }
    }
    publishHandshake(hasVersion, version, message, outcome);
    if (!outcome) {
        qDebug() << message;
        callFailed() = true;
    }
    return outcome;
}
