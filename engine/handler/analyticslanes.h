#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One request of the cloud for an integration's analytics data.
struct AnalyticsRequest
{
    QString name;   // the integration's dispensingName
    QDateTime from;
    QDateTime to;
    bool isInitialUpload = false;
    QString token;

    bool operator==(const AnalyticsRequest &other) const
    {
        return name == other.name && from == other.from && to == other.to
               && isInitialUpload == other.isInitialUpload && token == other.token;
    }
};

// The analytics requests of each integration, one at a time: a request holds
// its integration's buffer files from its extraction until the last of its
// files has been uploaded or has failed, so a later request never resets a
// file still being written, compressed or read. Later requests wait in
// order; one equal to a request already waiting is dropped. Different
// integrations run side by side. Main thread only.
class AnalyticsLanes
{
public:
    enum class Offer { Start, Queued, Duplicate };

    // Start: the lane was free and now runs request.
    Offer offer(const AnalyticsRequest &request);
    // The extraction of the running request has produced all it will.
    void extractionEnded(const QString &name);
    // A finished buffer file of the running request entered, or left, its
    // compression and upload chain.
    void fileStarted(const QString &name);
    void fileEnded(const QString &name);
    // When the lane's running request is done: the next waiting one, now
    // running; nothing when the lane is still busy or nothing waits.
    std::optional<AnalyticsRequest> takeNext(const QString &name);

    bool isBusy(const QString &name) const;
    int waiting(const QString &name) const;

private:
    struct Lane
    {
        bool running = false;
        bool extracting = false;
        int filesInFlight = 0;
        QList<AnalyticsRequest> waiting;
    };
    QHash<QString, Lane> lanes;
};
