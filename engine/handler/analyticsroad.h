#pragma once

#include "core/integrationregistry.h"
#include "handler/analyticslanes.h"
#include "handler/integrationhandler.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

class IntegrationApi;

namespace TavrinEXCloud {
class IntegrationManager;
}

// The analytics road: the cloud's upload request, the extraction of the
// named integration (the exporter's on the main thread, a partner's on a
// pool thread: "patient", "script" and "pos" in turn), the compression of
// every finished buffer file on the pool, and its upload; every stage is
// reported by fileTransferStatusUpdate. One request per integration runs at
// a time (AnalyticsLanes); later ones wait, an equal one waiting is dropped.
//
// Main thread, apart from the extraction jobs, which report their stages
// from the pool thread. The registry and the cloud manager are the
// handler's and outlive this.
//
// Failure rule: a file whose extraction, compression or upload fails is
// reported as ExtractionError or UploadError and frees its place in the
// lane; nothing of it is uploaded. A window that is not a valid, ordered
// pair of date-times is refused with ExtractionError. An unknown or
// inactive integration extracts and reports nothing.
class AnalyticsRoad : public QObject
{
    Q_OBJECT
public:
    // Follows the cloud's upload requests from the start.
    AnalyticsRoad(const IntegrationRegistry &integrations, TavrinEXCloud::IntegrationManager &cloud,
                  QObject *parent = nullptr);

    // Follows the integration's finished and failed buffer files.
    void connectIntegration(const QString &key, IntegrationApi *integration);
    void extract(const QString &dispensingName, const QDateTime &from, const QDateTime &to, bool isInitialUpload,
                 const QString &token);
    // Compresses one buffer file on the pool; zipCompleted when it worked.
    void zipFile(QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload, QString fileType,
                 QString dispensingName, QString token);
    // Posts one compressed file; its end is UploadComplete or UploadError.
    void upload(const QString &fileName, const QDateTime &dateTime, bool isInitialUpload, const QString &fileType,
                const QString &dispensingName, const QString &token);

signals:
    void fileTransferStatusUpdate(IntegrationHandler::FileTransferStatus status, QString dispenseName, QString fileType);
    // A buffer file compressed; fileName is the compressed file's path.
    void zipCompleted(QString fileName, QDateTime dateTime, bool isInitialUpload, QString fileType,
                      QString dispensingName, QString token);

private:
    void start(const AnalyticsRequest &request);
    void extractionEnded(const QString &key);
    void fileEnded(const QString &key);
    // The exporter announced one more of the files its request ends in.
    void exporterFileAnnounced(const QString &key, IntegrationApi *integration);

    const IntegrationRegistry &integrations;
    TavrinEXCloud::IntegrationManager &cloud;
    QMutex extractionMutex;
    AnalyticsLanes lanes;
    // Per integration key: files announced by the exporter's request so far.
    QHash<QString, int> exporterAnnouncements;
};
