#pragma once

#include "core/integrationregistry.h"

#include <QDate>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

namespace TavrinEXCloud {
class IntegrationManager;
}

// The 60-day dispensing calculation: a run on the pool logs in to the cloud
// with the user's credentials, reads a year of scripts in five-day windows
// from every active integration with prescriptions switched on, counts them
// against the two medicine lists, posts the guild statistics and writes the
// result file to the application-data folder (whatever the upload's outcome).
//
// The run's thread is a pool thread; the cloud manager is used on the main
// thread only (the login and the session are asked for there), and progress
// and response may be emitted from either thread. One run at a time: a
// second waits for the first. The registry and the cloud manager are the
// handler's and outlive this.
//
// Failure rule: a login that fails, is refused or does not answer in time
// ends in response(-1, "Invalid credentials") with nothing read; a window
// that cannot be read after three tries ends in a last progress at 1.0
// ("Could not read scripts from ...") with nothing sent; an upload that
// fails or does not answer in time ends in progress 1.0, "Failed to send
// email". A failed read is never counted as an empty window.
//
// Quit: a run stops at the quit, in its login or upload wait, in a read or
// between two windows, with one log line and nothing more sent or written;
// no run starts after it.
class SixtyDayRun : public QObject
{
    Q_OBJECT
public:
    // The medicine lists (resource paths) and the default wait for each of
    // the login and the upload.
    static constexpr const char *fullListPath = ":/Integration/60days_drugs.json";
    static constexpr const char *firstTrancheListPath = ":/Integration/60days_drugs_tranch_1.json";
    static constexpr int defaultWaitMs = 600000;

    SixtyDayRun(const IntegrationRegistry &integrations, TavrinEXCloud::IntegrationManager &cloud,
                QObject *parent = nullptr);

    // Starts a run on the pool.
    void start(const QString &username, const QString &password, const QString &key);

    // The lists, the date a run takes as today and its waits for the cloud:
    // fixed in the product, set by tests. The setting
    // "Integration/sixtyDayCloudWaitMillisec" overrides the wait.
    void setLists(const QString &fullList, const QString &firstTrancheList)
    {
        lists[0] = fullList;
        lists[1] = firstTrancheList;
    }
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }
    void setWait(int milliseconds) { m_waitMs = milliseconds; }

signals:
    void progress(double percentage, QString text);
    void response(int responseID, QString responseMessage);

private:
    void stopped(const QString &where);
    void run(const QString &username, const QString &password, const QString &key);

    const IntegrationRegistry &integrations;
    TavrinEXCloud::IntegrationManager &cloud;
    // Held for the whole of one run.
    QMutex running;
    QString lists[2] = {QLatin1String(fullListPath), QLatin1String(firstTrancheListPath)};
    std::function<QDate()> m_today;
    int m_waitMs = defaultWaitMs;
};
