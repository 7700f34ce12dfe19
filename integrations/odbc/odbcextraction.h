#pragma once

#include "odbcread.h"

#include <QDateTime>
#include <QString>

class IntegrationApi;
class QFile;

// The analytics extraction of the ODBC partners, for any integration: one
// statement's rows, each as its analytics object, into one buffer file.
namespace OdbcExtraction {

struct Extraction
{
    QString prefix;
    QString fileType; // "patient" or "script"
    OdbcRead::Query query;
    QFile *file = nullptr;
    QFile *zipFile = nullptr;
    bool isInitialUpload = false;
    QString token;
    // The connection it reads, when not the integration's own.
    OdbcRead::Connection connection;
};

// Lock before the reset (the file may be one the lock's holder is still
// writing), stop at a failed reset, log words.start, row by row into the
// file, abandon the file on any failure, finish it after the last row and
// only then log the completion. Ends in exactly one of the integration's
// writeToFileComplete or writeToFileFailed; runs on the caller's thread.
// connection is the one read, its lock the one held.
// A buffer file's path: the application-data folder, the partner's
// dispensingName and the suffix ("_initialBufferScript.json" and so on).
QString bufferFilePath(const QString &dispensingName, const char *suffix);

void run(IntegrationApi &integration, const OdbcRead::Connection &connection, const Extraction &extraction,
         const OdbcRead::Words &words);

} // namespace OdbcExtraction
