/*
 * Keeps one lane per integration name. offer starts a free lane or queues the request, and
 * extractionEnded, fileStarted and fileEnded record the running request's progress. takeNext frees
 * the lane once extraction has ended and no file is in flight, handing back the next waiting
 * request already marked running.
 */
#include "handler/analyticslanes.h"

AnalyticsLanes::Offer AnalyticsLanes::offer(const AnalyticsRequest &request)
{
    Lane &lane = lanes[request.name];
    if (!lane.running) {
        lane.running = true;
        lane.extracting = true;
        lane.filesInFlight = 0;
        return Offer::Start;
    }
    if (lane.waiting.contains(request))
        return Offer::Duplicate;
    lane.waiting.append(request);
    return Offer::Queued;
}

void AnalyticsLanes::extractionEnded(const QString &name)
{
    lanes[name].extracting = false;
}

void AnalyticsLanes::fileStarted(const QString &name)
{
    ++lanes[name].filesInFlight;
}

void AnalyticsLanes::fileEnded(const QString &name)
{
    Lane &lane = lanes[name];
    if (lane.filesInFlight > 0)
        --lane.filesInFlight;
}

std::optional<AnalyticsRequest> AnalyticsLanes::takeNext(const QString &name)
{
    Lane &lane = lanes[name];
    // The lane stays busy while extraction goes on or any file is still compressing or uploading:
    // an ended extraction with one file in flight returns nothing.
    if (lane.running && (lane.extracting || lane.filesInFlight > 0))
        return std::nullopt;
    lane.running = false;
    if (lane.waiting.isEmpty())
        return std::nullopt;
    lane.running = true;
    lane.extracting = true;
    lane.filesInFlight = 0;
    return lane.waiting.takeFirst();
}

bool AnalyticsLanes::isBusy(const QString &name) const
{
    return lanes.value(name).running;
}

int AnalyticsLanes::waiting(const QString &name) const
{
    return lanes.value(name).waiting.size();
}
