// The handler's analytics road: the cloud's upload request, the extraction
// of the named integration, the compression of every finished buffer file
// and its upload, each stage reported to the window.
#include "handler/integrationhandler.h"

#include "compression/compressfile.h"
#include "core/integrationapi.h"
#include "exporter/tavrinexapi.h"
#include "log/logger.h"
#include "wrappers/apiupload.h"

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

const char *const extractionKinds[] = {"patient", "script", "pos"};
constexpr int exporterFiles = 3;   // stats, product list, drug register

void writeLog(const QString &line)
{
    if (Logger *logger = Logger::instance())
        logger->write(line);
}

} // namespace

void IntegrationHandler::connectAnalytics(const QString &key, IntegrationApi *integration)
{
    connect(integration, &IntegrationApi::dataExtractionComplete, this,
            [this, key](QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload,
                        QString fileType, QString dispensingName, QString token) {
                if (m_analytics.isBusy(key))
                    m_analytics.fileStarted(key);
                zipFile(fileName, fileNameZip, dateTime, isInitialUpload, fileType, dispensingName, token);
                if (key == QLatin1String(TavrinEXApi::name) && ++m_exporterAnnouncements[key] == exporterFiles)
                    analyticsExtractionEnded(key);
            });
    connect(integration, &IntegrationApi::dataExtractionFailed, this,
            [this, key](QString, QString, QDateTime, bool, QString fileType, QString dispensingName, QString,
                        QString) {
                // Nothing of this file is compressed or uploaded.
                emit fileTransferStatusUpdate(FileTransferStatus::ExtractionError, dispensingName, fileType);
                if (key == QLatin1String(TavrinEXApi::name) && ++m_exporterAnnouncements[key] == exporterFiles)
                    analyticsExtractionEnded(key);
            });
}

void IntegrationHandler::startCloud()
{
    connect(&m_cloud, &TavrinEXCloud::IntegrationManager::requestUpload, this,
            [this](QDateTime from, QDateTime to, const QString &name, bool isInitialUpload, const QString &token) {
                qInfo() << "Recieved request to upload: From-" << from << " To-" << to << " For-" << name
                        << " IsInitialUpload-" << isInitialUpload << "token: " << maskedToken(token);
                extractAnalyticsData(name, from, to, isInitialUpload, token);
            });
    connect(this, &IntegrationHandler::zipCompleted, this,
            [this](QString fileName, QDateTime dateTime, bool isInitialUpload, QString fileType,
                   QString dispensingName, QString token) {
                emit fileTransferStatusUpdate(FileTransferStatus::ExtractionComplete, dispensingName, fileType);
                uploadAnalyticsData(fileName, dateTime, isInitialUpload, fileType, dispensingName, token);
            });
    m_cloud.setParameters();
    m_cloud.initialise();
    m_cloud.authorise();
}

void IntegrationHandler::extractAnalyticsData(const QString &dispensingName, const QDateTime &from,
                                              const QDateTime &to, bool isInitialUpload, const QString &token)
{
    QMutexLocker lock(&m_extractionMutex);
    if (!from.isValid() || !to.isValid() || from > to) {
        // A month loop from an invalid start would run from the year -4714.
        qWarning().noquote() << QStringLiteral("Upload request for \"%1\" refused: the window %2 to %3 is not a "
                                               "valid, ordered pair of date-times")
                                    .arg(dispensingName, from.toString(Qt::ISODateWithMs), to.toString(Qt::ISODateWithMs));
        emit fileTransferStatusUpdate(FileTransferStatus::ExtractionError, dispensingName, QString());
        return;
    }
    const AnalyticsRequest request{dispensingName, from, to, isInitialUpload, token};
    switch (m_analytics.offer(request)) {
    case AnalyticsLanes::Offer::Start:
        startAnalytics(request);
        break;
    case AnalyticsLanes::Offer::Queued:
        break;
    case AnalyticsLanes::Offer::Duplicate:
        qInfo().noquote() << QStringLiteral("Upload request for \"%1\" from %2 to %3 is already waiting: dropped")
                                 .arg(dispensingName, from.toString(Qt::ISODateWithMs), to.toString(Qt::ISODateWithMs));
        break;
    }
}

void IntegrationHandler::startAnalytics(const AnalyticsRequest &request)
{
    const QString key = request.name;
    IntegrationApi *integration = m_integrations.value(key).data();
    if (key == QLatin1String(TavrinEXApi::name)) {
        if (auto *exporter = qobject_cast<TavrinEXApi *>(integration)) {
            m_exporterAnnouncements[key] = 0;
            exporter->upload(request.from, request.to, request.isInitialUpload, request.token);
            return;
        }
    } else if (integration && integration->isActive()) {
        const QPointer<IntegrationApi> target(integration);
        const QPointer<IntegrationHandler> self(this);
        QThreadPool::globalInstance()->start([self, target, request] {
            {
                // The worker's own manager, for extractions that go online;
                // a pool thread has no loop to run a deferred deletion.
                QNetworkAccessManager manager;
                for (const char *kind : extractionKinds) {
                    if (!target || !self)
                        break;
                    emit self->fileTransferStatusUpdate(FileTransferStatus::ExtractionProcessing,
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
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, key = request.name] {
                    if (self)
                        self->analyticsExtractionEnded(key);
                }, Qt::QueuedConnection);
        });
        return;
    }
    // Unknown or inactive: nothing is extracted or reported.
    QMetaObject::invokeMethod(this, [this, key] { analyticsExtractionEnded(key); }, Qt::QueuedConnection);
}

void IntegrationHandler::analyticsExtractionEnded(const QString &key)
{
    m_analytics.extractionEnded(key);
    analyticsFileEnded(key);
}

void IntegrationHandler::analyticsFileEnded(const QString &key)
{
    if (const std::optional<AnalyticsRequest> next = m_analytics.takeNext(key))
        startAnalytics(*next);
}

void IntegrationHandler::zipFile(QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload,
                                 QString fileType, QString dispensingName, QString token)
{
    auto *watcher = new QFutureWatcher<int>();
    const QString key = dispensingName;
    connect(watcher, &QFutureWatcher<int>::finished, this,
            [this, watcher, key, fileNameZip, dateTime, isInitialUpload, fileType, dispensingName, token] {
                watcher->deleteLater();
                const bool compressed = !watcher->isCanceled() && watcher->result() == 0;
                if (!compressed) {
                    qDebug() << "IntegrationHandler::zipFile::<lambda_1>::operator ()" << ": Failed";
                    emit fileTransferStatusUpdate(FileTransferStatus::ExtractionError, dispensingName, fileType);
                    if (m_analytics.isBusy(key)) {
                        m_analytics.fileEnded(key);
                        analyticsFileEnded(key);
                    }
                    return;
                }
                emit zipCompleted(fileNameZip, dateTime, isInitialUpload, fileType, dispensingName, token);
            });
    watcher->setFuture(QtConcurrent::run([fileName, fileNameZip] { return compressFile(fileName, fileNameZip, 9, 1); }));
}

void IntegrationHandler::uploadAnalyticsData(const QString &fileName, const QDateTime &dateTime, bool isInitialUpload,
                                             const QString &fileType, const QString &dispensingName,
                                             const QString &token)
{
    const QString key = dispensingName;
    const auto ended = [this, key] {
        if (m_analytics.isBusy(key)) {
            m_analytics.fileEnded(key);
            analyticsFileEnded(key);
        }
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        writeLog(QStringLiteral("IntegrationHandler::uploadAnalyticsData") + QStringLiteral("    Unable to open file for uploading: ")
                 + fileName);
        emit fileTransferStatusUpdate(FileTransferStatus::UploadError, dispensingName, fileType);
        ended();
        return;
    }
    writeLog(QStringLiteral("IntegrationHandler::uploadAnalyticsData") + QStringLiteral("    Uploading ")
             + dateTime.toString(Qt::TextDate) + QLatin1Char(' ') + fileType);
    auto *upload = new TavrinEXCloud::ApiUpload(m_cloud.general());
    connect(upload, &TavrinEXCloud::ApiUpload::uploadCompletedOK, this, [this, upload, dispensingName, fileType, ended] {
        emit fileTransferStatusUpdate(FileTransferStatus::UploadComplete, dispensingName, fileType);
        upload->deleteLater();
        ended();
    });
    connect(upload, &TavrinEXCloud::ApiUpload::uploadCompletedE, this, [this, upload, dispensingName, fileType, ended] {
        emit fileTransferStatusUpdate(FileTransferStatus::UploadError, dispensingName, fileType);
        upload->deleteLater();
        ended();
    });
    emit fileTransferStatusUpdate(FileTransferStatus::UploadProcessing, dispensingName, fileType);
    upload->upload(dateTime, dispensingName, fileType, isInitialUpload, token, file.readAll(), 1);
}
