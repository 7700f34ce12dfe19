/*
 * Runs the 60-day calculation on a pool thread, one run at a time. start hands run to PoolWork
 * through a guarded pointer. run logs in through the cloud manager on the object's thread and
 * waits for the answer, then walks the year before midnight today in five-day windows, reading
 * each enabled integration's scripts into one SixtyDayCounter. The counter's guild statistics are
 * posted through an ApiGuild built on a session fetched on the object's thread, then written as
 * JSON to a dated file. A wait ending Cancelled goes through stopped, which logs one line, and run
 * returns with nothing more sent or written.
 */
#include "sixtyday/sixtydayrun.h"

#include "cloudmodels/guild.h"
#include "core/integrationapi.h"
#include "quit/answerwait.h"
#include "quit/poolwork.h"
#include "quit/quitsignal.h"
#include "records/integrationitem.h"
#include "scheduler/integrationmanager.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"
#include "sixtyday/druginformation.h"
#include "sixtyday/sixtydaycounter.h"
#include "wrappers/apiguild.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

// Prefix of each log line this file writes.
const char origin[] = "IntegrationHandler::sixtyDayDispensingCalculate";
// With three attempts and a 500 ms pause before each retry, an integration whose window never
// reads costs at least 1 s of sleeping before the run gives up.
constexpr int readAttempts = 3;
constexpr int readPauseMs = 500;

} // namespace

SixtyDayRun::SixtyDayRun(const IntegrationRegistry &integrations, TavrinEXCloud::IntegrationManager &cloud,
                         QObject *parent)
    : QObject(parent)
    , integrations(integrations)
    , cloud(cloud)
{
}

void SixtyDayRun::start(const QString &username, const QString &password, const QString &key)
{
    // A raised quit signal keeps any new run from being queued.
    if (QuitSignal::isRaised())
        return;
    // The guard makes a run queued on the pool do nothing if this object is deleted before a pool
    // thread picks it up; the credentials are captured by value, so the caller's strings need not
    // outlive the call.
    const QPointer<SixtyDayRun> self(this);
    PoolWork::start(QStringLiteral("the 60-day calculation"), [self, username, password, key] {
        if (self)
            self->run(username, password, key);
    });
}

void SixtyDayRun::stopped(const QString &where)
{
    qInfo().noquote() << origin << "Stopped" << where + QStringLiteral(":") << QuitSignal::reason();
}

void SixtyDayRun::run(const QString &username, const QString &password, const QString &key)
{
    // Held until run returns, so a second start blocks its pool thread here and then runs in full
    // once the first has ended.
    QMutexLocker lock(&running);
    // How long the login and the upload may each take to answer.
    const int waitMs = [this] {
        // m_waitMs is the default when the setting is absent, and the bounds passed keep the wait
        // at 1000 ms or more.
        QScopedPointer<QSettings> settings(AppSettings::open());
        return int(BoundedNumber::read(*settings, QStringLiteral("Integration/sixtyDayCloudWaitMillisec"),
                                       m_waitMs, 1000, std::numeric_limits<int>::max())
                       .value);
    }();
    qInfo() << origin << "Start";
    qInfo() << origin << "Logging in";
    // The cloud would refuse these without an answer: no login is tried.
    if (username.isEmpty() || password.isEmpty() || key.isEmpty()) {
        qInfo() << origin << "Login fail";
        emit response(-1, QStringLiteral("Invalid credentials"));
        return;
    }
    {
        // Shared with the callback, so a callback that answers after this wait has timed out and
        // run has returned still finishes a live object.
        const auto login = std::make_shared<AnswerWait>();
        // Only this login's answer counts: the answer to a login at start or
        // to a re-login may come while this one is on its way.
        QMetaObject::invokeMethod(
            this,
            [this, login, username, password, key] {
                // Checked again because this lambda runs later on the object's thread; after a
                // quit authorise is never called.
                if (QuitSignal::isRaised())
                    return;
                cloud.authorise(username, password, key, [login](bool ok) {
                    login->finish(ok ? AnswerWait::Succeeded : AnswerWait::Failed);
                });
            },
            Qt::QueuedConnection);
        // Only Succeeded lets the run go on; Failed and TimedOut both end as invalid credentials.
        const AnswerWait::Outcome outcome = login->wait(waitMs);
        if (outcome == AnswerWait::Cancelled) {
            stopped(QStringLiteral("while logging in"));
            return;
        }
        if (outcome != AnswerWait::Succeeded) {
            qInfo() << origin << "Login fail";
            emit response(-1, QStringLiteral("Invalid credentials"));
            return;
        }
        qInfo() << origin << "Login success";
    }

    // Windows start at midnight, so each covers whole days.
    const QDate todayDate = m_today ? m_today() : QDate::currentDate();
    const QDateTime today(todayDate, QTime(0, 0));
    // The year runs back from midnight today: 365 days give 73 windows, the last ending 1 ms
    // before midnight today; a span of 366 days gives 74, the last reaching 4 days past today.
    QDateTime cursor = today.addYears(-1);
    emit progress(0.0, QStringLiteral("Connecting to your dispensing system..."));

    // One manager on this pool thread, shared by every read of the run.
    QNetworkAccessManager manager;
    // The two lists are read once and kept by the counter for the whole year.
    SixtyDayCounter counter(readDrugInformationMap(lists[0]), readDrugInformationMap(lists[1]),
                            todayDate);
    while (cursor < today) {
        if (QuitSignal::isRaised()) {
            stopped(QStringLiteral("before the window from ") + cursor.toString(Qt::ISODate));
            return;
        }
        // The end is inclusive, so 1 ms is taken off to keep adjacent windows from both holding
        // their shared midnight.
        const QDateTime windowEnd = cursor.addDays(5).addMSecs(-1);
        QList<IntegrationItem *> window;
        for (auto it = integrations.cbegin(); it != integrations.cend(); ++it) {
            IntegrationApi *integration = it.value().data();
            if (!integration || !integration->isEnabledAndActive() || !integration->isPrescriptionsEnabled())
                continue;
            // A failed read is no empty window: it is read again, and a
            // window that cannot be read ends the run with nothing sent.
            bool read = false;
            // Stops after the first successful read or once the quit is raised, which leaves read
            // false.
            for (int attempt = 1; attempt <= readAttempts && !read && !QuitSignal::isRaised(); ++attempt) {
                if (attempt > 1)
                    QThread::msleep(readPauseMs);
                const QList<IntegrationItem *> items = integration->readScriptsSync(cursor, windowEnd, &manager, &read);
                // Items of a failed read are deleted uncounted, so a partial reply never passes as
                // a short window.
                if (read)
                    window += items;
                else
                    qDeleteAll(items);
            }
            // A quit during the tries ends with a log line only; a plain failure also warns and
            // sends a final progress. Both free the items already gathered from other
            // integrations.
            if (!read && QuitSignal::isRaised()) {
                qDeleteAll(window);
                stopped(QStringLiteral("while reading ") + it.key());
                return;
            }
            if (!read) {
                qDeleteAll(window);
                qWarning().noquote() << origin << "could not read the scripts of" << it.key() << "from"
                                     << cursor.toString(Qt::ISODate) << "to" << windowEnd.toString(Qt::ISODate);
                emit progress(
                    1.0, QStringLiteral("Could not read scripts from %1; nothing was sent").arg(it.key()));
                return;
            }
        }
        // Counting waits until every integration has read this window, so a window with a failed
        // read adds nothing to the counter.
        for (const IntegrationItem *script : qAsConst(window))
            counter.count(*script);
        qDeleteAll(window);
        // The share of the year before this window's start: the first window gives (365 - 365) /
        // 365 = 0.0, the last of 73 gives (365 - 5) / 365 ≈ 0.986, below the 0.99 that follows.
        emit progress((365 - cursor.daysTo(today)) / 365.0,
                                                 QStringLiteral("Processing prescriptions..."));
        cursor = cursor.addDays(5);
    }
    emit progress(0.99, QStringLiteral("Preparing your results..."));

    // Built before the quit check, so a quit raised meanwhile still ends the run before anything
    // is sent.
    const TavrinEXCloud::TVXC_GuildStats stats = counter.guildStats();
    if (QuitSignal::isRaised()) {
        stopped(QStringLiteral("before sending the results"));
        return;
    }
    std::shared_ptr<TavrinEXCloud::General> session;
    // Blocking, so session is set by the time invokeMethod returns, and capturing it by reference
    // holds.
    QMetaObject::invokeMethod(this, [this, &session] { session = cloud.general(); }, Qt::BlockingQueuedConnection);
    {
        const auto upload = std::make_shared<AnswerWait>();
        const QString okText = QStringLiteral("Complete! An email has been sent with your results");
        const QString failText = QStringLiteral("Failed to send email");
        // The guild lives in this block, so its connections end with the block.
        TavrinEXCloud::ApiGuild guild(session);
        // The handlers run queued on this object's thread, and each emits only when finish accepts
        // its outcome.
        connect(&guild, &TavrinEXCloud::ApiGuild::postUploadGuildcalcSignalOK, this,
                [this, upload, okText] {
                    if (upload->finish(AnswerWait::Succeeded)) {
                        qInfo() << origin << "Upload success";
                        emit progress(1.0, okText);
                    }
                },
                Qt::QueuedConnection);
        connect(&guild, &TavrinEXCloud::ApiGuild::postUploadGuildcalcSignalEFull, this,
                [this, upload, failText] {
                    if (upload->finish(AnswerWait::Failed)) {
                        qInfo() << origin << "Upload fail";
                        emit progress(1.0, failText);
                    }
                },
                Qt::QueuedConnection);
        guild.postUploadGuildcalc(stats, 1);
        const AnswerWait::Outcome outcome = upload->wait(waitMs);
        if (outcome == AnswerWait::Cancelled) {
            stopped(QStringLiteral("while sending the results"));
            return;
        }
        // Failed has already emitted its progress in the handler; a timeout emits the same text
        // here, and success needs nothing more.
        if (outcome == AnswerWait::TimedOut) {
            qInfo() << origin << "Upload fail";
            emit progress(1.0, failText);
        }
    }

    // Written after the outcome, whatever it was.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Created if absent so the file can be opened; the name carries only the day, so a second run
    // that day replaces the file.
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/60-Day-Calculator-Stats-") + todayDate.toString(QStringLiteral("dd-MM-yyyy"))
               + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qWarning().noquote() << origin << "cannot write the result file" << file.fileName() << ":"
                             << file.errorString();
        return;
    }
    // Written for a failed or timed-out upload too, since only a quit returns earlier.
    QTextStream(&file) << stats.asJson();
}
