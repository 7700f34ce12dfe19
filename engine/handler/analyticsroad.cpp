/*
 * Carries each cloud upload request through the lanes to an integration's extraction, then each
 * finished buffer file through compression on the pool and upload to the cloud. extract validates
 * the request and offers it to the lanes. start runs the exporter directly, or a partner's three
 * extractions on a pool thread. Announced files go to zipFile, and zipCompleted leads to upload.
 * The end of each file and of each extraction returns to the lanes through fileEnded and
 * extractionEnded, which start the next waiting request for that integration.
 */
#include "handler/analyticsroad.h"

#include "compression/compressfile.h"
#include "core/integrationapi.h"
#include "exporter/tavrinexapi.h"
#include "log/log.h"
#include "log/secretmask.h"
#include "quit/poolwork.h"
#include "quit/quitsignal.h"
#include "scheduler/integrationmanager.h"
#include "wrappers/apiupload.h"

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QtConcurrent>

namespace {

// Partner extractions run, and refused requests are reported, in this order.
const char *const extractionKinds[] = {"patient", "script", "pos"};

} // namespace

AnalyticsRoad::AnalyticsRoad(const IntegrationRegistry &integrations, TavrinEXCloud::IntegrationManager &cloud,
                             QObject *parent)
    : QObject(parent)
    , integrations(integrations)
    , cloud(cloud)
{
    // Every cloud request goes through extract, so validation and lane order apply to all of them.
    connect(&cloud, &TavrinEXCloud::IntegrationManager::requestUpload, this,
            [this](QDateTime from, QDateTime to, const QString &name, bool isInitialUpload, const QString &token) {
                qInfo() << "Recieved request to upload: From-" << from << " To-" << to << " For-" << name
                        << " IsInitialUpload-" << isInitialUpload << "token: " << SecretMask::token(token);
                extract(name, from, to, isInitialUpload, token);
            });
    // Compression has finished: the file is reported as ExtractionComplete and then goes straight
    // to upload.
    connect(this, &AnalyticsRoad::zipCompleted, this,
            [this](QString fileName, QDateTime dateTime, bool isInitialUpload, QString fileType,
                   QString dispensingName, QString token) {
                emit fileTransferStatusUpdate(IntegrationHandler::ExtractionComplete, dispensingName, fileType);
                upload(fileName, dateTime, isInitialUpload, fileType, dispensingName, token);
            });
}

void AnalyticsRoad::connectIntegration(const QString &key, IntegrationApi *integration)
{
    connect(integration, &IntegrationApi::dataExtractionComplete, this,
            [this, key, integration](QString fileName, QString fileNameZip, QDateTime dateTime,
                                     bool isInitialUpload, QString fileType, QString dispensingName, QString token) {
                // Counted before the announcement is tallied, so that when the last announcement
                // ends the extraction, this file already holds the lane.
                if (lanes.isBusy(key))
                    lanes.fileStarted(key);
                zipFile(fileName, fileNameZip, dateTime, isInitialUpload, fileType, dispensingName, token);
                exporterFileAnnounced(key, integration);
            });
    connect(integration, &IntegrationApi::dataExtractionFailed, this,
            [this, key, integration](QString, QString, QDateTime, bool, QString fileType, QString dispensingName,
                                     QString, QString) {
                // Nothing of this file is compressed or uploaded.
                emit fileTransferStatusUpdate(IntegrationHandler::ExtractionError, dispensingName, fileType);
                exporterFileAnnounced(key, integration);
            });
}

void AnalyticsRoad::exporterFileAnnounced(const QString &key, IntegrationApi *integration)
{
    // Only the exporter's files are counted; partners end their extraction through start's pool
    // job.
    if (key != QLatin1String(TavrinEXApi::name))
        return;
    // The exporter's extraction has ended once each of its files was announced.
    const auto *exporter = qobject_cast<const TavrinEXApi *>(integration);
    // Example: the third announcement of a request reaches filesPerUpload, which is 3, and ends
    // the extraction whether its files completed or failed.
    if (exporter && ++exporterAnnouncements[key] == exporter->filesPerUpload())
        extractionEnded(key);
}

void AnalyticsRoad::extract(const QString &dispensingName, const QDateTime &from, const QDateTime &to,
                            bool isInitialUpload, const QString &token)
{
    QMutexLocker lock(&extractionMutex);
    if (!from.isValid() || !to.isValid() || from > to) {
        // A month loop from an invalid start would run from the year -4714.
        qWarning().noquote() << QStringLiteral("Upload request for \"%1\" refused: the window %2 to %3 is not a "
                                               "valid, ordered pair of date-times")
                                    .arg(dispensingName, from.toString(Qt::ISODateWithMs), to.toString(Qt::ISODateWithMs));
        // Every file the request would have written failed, each named.
        QStringList types = TavrinEXApi::fileTypes();
        // Partners report the three extraction kinds; the exporter reports its own file types.
        if (dispensingName != QLatin1String(TavrinEXApi::name)) {
            types.clear();
            for (const char *kind : extractionKinds)
                types << QLatin1String(kind);
        }
        for (const QString &type : qAsConst(types))
            emit fileTransferStatusUpdate(IntegrationHandler::ExtractionError, dispensingName, type);
        return;
    }
    const AnalyticsRequest request{dispensingName, from, to, isInitialUpload, token};
    switch (lanes.offer(request)) {
    case AnalyticsLanes::Offer::Start:
        start(request);
        break;
    // A queued request runs later, from takeNext, once this lane frees up.
    case AnalyticsLanes::Offer::Queued:
        break;
    // A request is a duplicate only when all five fields equal a request already waiting; the
    // running request is not compared.
    case AnalyticsLanes::Offer::Duplicate:
        qInfo().noquote() << QStringLiteral("Upload request for \"%1\" from %2 to %3 is already waiting: dropped")
                                 .arg(dispensingName, from.toString(Qt::ISODateWithMs), to.toString(Qt::ISODateWithMs));
        break;
    }
}

void AnalyticsRoad::start(const AnalyticsRequest &request)
{
    if (QuitSignal::isRaised())
        return;
    const QString key = request.name;
    IntegrationApi *integration = integrations.value(key).data();
    if (key == QLatin1String(TavrinEXApi::name)) {
        if (auto *exporter = qobject_cast<TavrinEXApi *>(integration)) {
            // Reset before upload, because upload can announce all three files inside the call
            // when there is no database.
            exporterAnnouncements[key] = 0;
            exporter->upload(request.from, request.to, request.isInitialUpload, request.token);
            return;
        }
    } else if (integration && integration->isEnabledAndActive()) {
        // Guarded pointers let the pool job stop if the integration or this road is deleted while
        // it runs.
        const QPointer<IntegrationApi> target(integration);
        const QPointer<AnalyticsRoad> self(this);
        PoolWork::start(QStringLiteral("the analytics extraction of ") + key, [self, target, request] {
            {
                // The worker's own manager, for extractions that go online;
                // a pool thread has no loop to run a deferred deletion.
                QNetworkAccessManager manager;
                for (const char *kind : extractionKinds) {
                    // Checked before each kind, so a quit or a deletion skips the remaining kinds.
                    if (!target || !self || QuitSignal::isRaised())
                        break;
                    emit self->fileTransferStatusUpdate(IntegrationHandler::ExtractionProcessing,
                                                        target->dispensingName(), QLatin1String(kind));
                    const QString type = QLatin1String(kind);
                    if (type == QLatin1String("patient"))
                        target->extractPatientData(request.from, request.to, request.isInitialUpload, &manager,
                                                   request.token);
                    else if (type == QLatin1String("script"))
                        target->extractScriptData(request.from, request.to, request.isInitialUpload, &manager,
                                                  request.token);
                    else
                        target->extractPosData(request.from, request.to, request.isInitialUpload, &manager,
                                               request.token);
                }
            }
            // Lane state is only touched on the main thread; the inner check covers a deletion
            // that happens before the queued call runs.
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, key = request.name] {
                    if (self)
                        self->extractionEnded(key);
                }, Qt::QueuedConnection);
        });
        return;
    }
    // Unknown, switched off or inactive: nothing is extracted or reported.
    QMetaObject::invokeMethod(this, [this, key] { extractionEnded(key); }, Qt::QueuedConnection);
}

void AnalyticsRoad::extractionEnded(const QString &key)
{
    lanes.extractionEnded(key);
    // takeNext returns nothing while files are in flight; in that case the last fileEnded starts
    // the next request instead.
    if (const std::optional<AnalyticsRequest> next = lanes.takeNext(key))
        start(*next);
}

void AnalyticsRoad::fileEnded(const QString &key)
{
    // Files seen while the lane was idle were never counted, so they are not uncounted either.
    if (!lanes.isBusy(key))
        return;
    lanes.fileEnded(key);
    if (const std::optional<AnalyticsRequest> next = lanes.takeNext(key))
        start(*next);
}

void AnalyticsRoad::zipFile(QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload,
                            QString fileType, QString dispensingName, QString token)
{
    // No parent owns it; it deletes itself through deleteLater once it has finished.
    auto *watcher = new QFutureWatcher<int>();
    const QString key = dispensingName;
    connect(watcher, &QFutureWatcher<int>::finished, this,
            [this, watcher, key, fileNameZip, dateTime, isInitialUpload, fileType, dispensingName, token] {
                watcher->deleteLater();
                // A cancelled run or any nonzero result from compressFile counts as a failure.
                const bool compressed = !watcher->isCanceled() && watcher->result() == 0;
                if (!compressed) {
                    qDebug() << "IntegrationHandler::zipFile::<lambda_1>::operator ()" << ": Failed";
                    emit fileTransferStatusUpdate(IntegrationHandler::ExtractionError, dispensingName, fileType);
                    // A failed compression still frees the file's place in the lane.
                    fileEnded(key);
                    return;
                }
                emit zipCompleted(fileNameZip, dateTime, isInitialUpload, fileType, dispensingName, token);
            });
    watcher->setFuture(QtConcurrent::run([fileName, fileNameZip] { return compressFile(fileName, fileNameZip, 9, 1); }));
}

void AnalyticsRoad::upload(const QString &fileName, const QDateTime &dateTime, bool isInitialUpload,
                           const QString &fileType, const QString &dispensingName, const QString &token)
{
    const QString key = dispensingName;
    // Called on every exit path: quitting, an open failure, and either upload result.
    const auto ended = [this, key] { fileEnded(key); };
    // Nothing goes to the cloud once the agent is quitting.
    if (QuitSignal::isRaised()) {
        ended();
        return;
    }
    QFile file(fileName);
    // Opened only to check that the file can be read; it is closed again before the post.
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("IntegrationHandler::uploadAnalyticsData")
                 + QStringLiteral("    Unable to open file for uploading: ") + fileName);
        emit fileTransferStatusUpdate(IntegrationHandler::UploadError, dispensingName, fileType);
        ended();
        return;
    }
    log(QStringLiteral("IntegrationHandler::uploadAnalyticsData") + QStringLiteral("    Uploading ")
             + dateTime.toString(Qt::TextDate) + QLatin1Char(' ') + fileType);
    // Deleted through deleteLater by whichever completion signal fires.
    auto *post = new TavrinEXCloud::ApiUpload(cloud.general());
    connect(post, &TavrinEXCloud::ApiUpload::uploadCompletedOK, this, [this, post, dispensingName, fileType, ended] {
        emit fileTransferStatusUpdate(IntegrationHandler::UploadComplete, dispensingName, fileType);
        post->deleteLater();
        ended();
    });
    connect(post, &TavrinEXCloud::ApiUpload::uploadCompletedE, this, [this, post, dispensingName, fileType, ended] {
        emit fileTransferStatusUpdate(IntegrationHandler::UploadError, dispensingName, fileType);
        post->deleteLater();
        ended();
    });
    emit fileTransferStatusUpdate(IntegrationHandler::UploadProcessing, dispensingName, fileType);
    // Streamed from the file as it goes out, never read into memory whole.
    file.close();
    post->uploadFile(dateTime, dispensingName, fileType, isInitialUpload, token, fileName, 1);
}
