#include "odbcextraction.h"

#include "core/integrationapi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QStandardPaths>

namespace OdbcExtraction {

QString bufferFilePath(const QString &dispensingName, const char *suffix)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + dispensingName
        + QLatin1String(suffix);
}

void run(IntegrationApi &api, const OdbcRead::Connection &connection, const Extraction &x,
         const OdbcRead::Words &words)
{
    const QDateTime dataTime = x.query.to;
    const auto abandon = [&](const QString &reason) {
        api.abandonBufferFile(x.fileType, dataTime, x.isInitialUpload, x.file, x.zipFile, x.token, reason);
    };
    std::unique_lock<QMutex> lock = OdbcRead::tryLock(*connection.lock);
    if (!lock.owns_lock()) {
        // The file is left alone: the lock's holder may be writing it.
        OdbcRead::log(x.prefix, words.lockTimedOut);
        emit api.writeToFileFailed(x.file->fileName(), x.zipFile->fileName(), dataTime, x.isInitialUpload,
                                   x.fileType, api.dispensingName(), x.token, words.lockTimedOut.text.trimmed());
        return;
    }
    // The data folder may not exist yet on a fresh installation.
    QDir().mkpath(QFileInfo(*x.file).absolutePath());
    if (!api.resetBufferFile(x.file)) {
        // Nothing can be written: the query is not run at all.
        const QString reason = QStringLiteral("Unable to start buffer file ") + x.file->fileName();
        OdbcRead::log(x.prefix, words.rowFailed, reason);
        lock.unlock();
        abandon(reason);
        return;
    }
    OdbcRead::log(x.prefix, words.start);
    // Row by row into the file: the result is never held whole.
    const OdbcRead::Outcome outcome =
        OdbcRead::runQuery(connection, x.prefix, words, x.query, [&](const QSqlRecord &row, QString *why) {
            if (api.appendJsonObjectToBufferFile(OdbcRead::analyticsObject(row), x.file))
                return true;
            *why = QStringLiteral("Unable to write buffer file ") + x.file->fileName();
            return false;
        });
    lock.unlock();
    if (!outcome.complete) {
        abandon(outcome.reason);
        return;
    }
    // Only a file finished whole counts as complete.
    if (api.finishBufferFile(x.fileType, dataTime, x.isInitialUpload, x.file, x.zipFile, x.token))
        OdbcRead::log(x.prefix, words.complete);
    else
        OdbcRead::log(x.prefix, words.rowFailed, QStringLiteral("Unable to finish buffer file ") + x.file->fileName());
}

} // namespace OdbcExtraction
