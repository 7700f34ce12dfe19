#include "core/integrationapi.h"

#include "database/database.h"
#include "network/networkmanager.h"
#include "quit/quitsignal.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QMetaType>
#include <QMutexLocker>

#include <cctype>

IntegrationApi::IntegrationApi(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<IntegrationItem *>>("QList<IntegrationItem*>");
    qRegisterMetaType<QList<IntegrationInvoiceItem *>>("QList<IntegrationInvoiceItem*>");

    // Extractions may finish on a pool thread; the automatic connection to
    // this object re-emits on the object's own thread, where the handler is.
    connect(this, &IntegrationApi::writeToFileComplete, this,
            [this](QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload,
                   QString fileType, QString dispensingName, QString token) {
                emit dataExtractionComplete(fileName, fileNameZip, dateTime, isInitialUpload,
                                            fileType, dispensingName, token);
            });
    connect(this, &IntegrationApi::writeToFileFailed, this,
            [this](QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload,
                   QString fileType, QString dispensingName, QString token, QString reason) {
                emit dataExtractionFailed(fileName, fileNameZip, dateTime, isInitialUpload,
                                          fileType, dispensingName, token, reason);
            });
}

IntegrationApi::~IntegrationApi() = default;

void IntegrationApi::loadSettings()
{
}

// A partner that has no such records answers at once with none: the handler
// waits for an answer to every read it asks for, and silence would keep its
// window open until the read times out.
void IntegrationApi::getScripts(QDateTime, QDateTime, bool ignoreRemoved)
{
    QMetaObject::invokeMethod(this, [this, ignoreRemoved] {
        emit getScriptsComplete({}, ignoreRemoved);
    }, Qt::QueuedConnection);
}

QList<IntegrationItem *> IntegrationApi::getScriptsSync(QDateTime, QDateTime,
                                                        QNetworkAccessManager *, bool *ok)
{
    if (ok)
        *ok = true;
    return {};
}

QList<IntegrationItem *> IntegrationApi::readScriptsSync(const QDateTime &from, const QDateTime &to,
                                                         QNetworkAccessManager *manager, bool *ok)
{
    bool read = false;
    QList<IntegrationItem *> items;
    if (!QuitSignal::isRaised())
        items = getScriptsSync(from, to, manager, &read);
    if (QuitSignal::isRaised()) {
        qDeleteAll(items);
        items.clear();
        read = false;
    }
    if (ok)
        *ok = read;
    return items;
}

void IntegrationApi::getInvoices(QDateTime, QDateTime, bool ignoreRemoved)
{
    QMetaObject::invokeMethod(this, [this, ignoreRemoved] {
        emit getInvoicesComplete({}, ignoreRemoved);
    }, Qt::QueuedConnection);
}

void IntegrationApi::setActive(bool value)
{
    const bool next = value && enabled;
    activeChanging(active, next);
    active = next;
    emit activeChanged();
}

void IntegrationApi::activeChanging(bool, bool)
{
}

void IntegrationApi::setEnabled(bool value)
{
    enabled = value;
    emit enabledChanged();
    if (!value) {
        switchedOff();
        setActive(false);
    }
}

void IntegrationApi::switchedOff()
{
}

void IntegrationApi::setPrescriptionsEnabled(bool value)
{
    prescriptionsEnabled = value;
    emit prescriptionsEnabledChanged();
}

void IntegrationApi::setInvoicesEnabled(bool value)
{
    invoicesEnabled = value;
    emit invoicesEnabledChanged();
}

void IntegrationApi::answerStatusQuestion(int answerType) const
{
    NetworkManager *manager = NetworkManager::instance();
    if (!manager)
        return;
    const Database *database = Database::instance();
    const bool answer = isActive() && database && database->dbAuthorized();
    manager->sendMessage(answerType, answer ? QStringLiteral("true") : QStringLiteral("false"));
}

void IntegrationApi::extractPatientData(QDateTime, QDateTime, bool, QNetworkAccessManager *,
                                        const QString &)
{
}

void IntegrationApi::extractScriptData(QDateTime, QDateTime, bool, QNetworkAccessManager *,
                                       const QString &)
{
}

void IntegrationApi::extractPosData(QDateTime, QDateTime, bool, QNetworkAccessManager *,
                                    const QString &)
{
}

bool IntegrationApi::resetBufferFile(QFile *file)
{
    {
        QMutexLocker lock(&bufferFilesMutex);
        bufferFileFaults.insert(file, QString());
    }
    // remove() closes the file first; a file still open here while gone from
    // disk would otherwise take the new "[" at its old position.
    file->close();
    if (file->exists() && file->remove())
        qDebug() << "IntegrationApi::resetBufferFile" << " : Removed buffer file";

    // Truncating also covers an old file that could not be removed, so the
    // new array never follows stale content.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        qDebug() << "Error opening buffer file" << file->fileName();
        markFailed(file, QStringLiteral("cannot open buffer file: ") + file->errorString());
        return false;
    }
    if (!writeAll(file, QByteArrayLiteral("["))) {
        markFailed(file, QStringLiteral("cannot write buffer file: ") + file->errorString());
        return false;
    }
    return true;
}

bool IntegrationApi::appendJsonObjectToBufferFile(QJsonObject object, QFile *file)
{
    if (!readyForWriting(file))
        return false;
    const bool written = writeAll(file, QJsonDocument(object).toJson(QJsonDocument::Indented))
                         && writeAll(file, QByteArrayLiteral(","));
    if (!written)
        markFailed(file, QStringLiteral("cannot write buffer file: ") + file->errorString());
    return written;
}

bool IntegrationApi::appendJsonArrayToBufferFile(QJsonArray array, QFile *file)
{
    if (!readyForWriting(file))
        return false;
    // The array's own "[" becomes a blank so its elements join the outer
    // array; the "," then lands on the line break after its last element.
    QByteArray form = QJsonDocument(array).toJson(QJsonDocument::Indented);
    form[0] = ' ';
    const bool written = writeAll(file, form) && file->seek(file->pos() - 3)
                         && writeAll(file, QByteArrayLiteral(","));
    if (!written)
        markFailed(file, QStringLiteral("cannot write buffer file: ") + file->errorString());
    return written;
}

namespace {

// The bytes of page between its outer brackets, white space around the page
// left out; false when the page is not bracketed.
bool arrayInside(const QByteArray &page, int *start, int *length)
{
    int first = 0;
    int last = page.size() - 1;
    while (first <= last && std::isspace(static_cast<unsigned char>(page.at(first))))
        ++first;
    while (last >= first && std::isspace(static_cast<unsigned char>(page.at(last))))
        --last;
    if (last - first < 1 || page.at(first) != '[' || page.at(last) != ']')
        return false;
    *start = first + 1;
    *length = last - first - 1;
    return true;
}

bool isBlank(const char *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        if (!std::isspace(static_cast<unsigned char>(bytes[i])))
            return false;
    }
    return true;
}

} // namespace

bool IntegrationApi::isEmptyJsonArrayText(const QByteArray &page)
{
    int start = 0;
    int length = 0;
    return arrayInside(page, &start, &length) && isBlank(page.constData() + start, length);
}

bool IntegrationApi::appendJsonArrayTextToBufferFile(const QByteArray &page, QFile *file)
{
    if (!readyForWriting(file))
        return false;
    int start = 0;
    int length = 0;
    if (!arrayInside(page, &start, &length)) {
        markFailed(file, QStringLiteral("Invalid page"));
        return false;
    }
    if (isBlank(page.constData() + start, length))
        return true;
    // Written from the page itself: a page may be tens of megabytes.
    const bool written = file->write(page.constData() + start, length) == length
                         && writeAll(file, QByteArrayLiteral(","));
    if (!written)
        markFailed(file, QStringLiteral("cannot write buffer file: ") + file->errorString());
    return written;
}

bool IntegrationApi::finishBufferFile(const QString &fileType, const QDateTime &dateTime,
                                      bool isInitialUpload, QFile *file, QFile *zipFile,
                                      const QString &token)
{
    if (readyForWriting(file)) {
        // Only "[" so far gives "[]"; else "]" covers the "," after the last element.
        const bool closed = (file->pos() == 1 || file->seek(file->pos() - 1))
                            && writeAll(file, QByteArrayLiteral("]")) && file->flush();
        if (!closed)
            markFailed(file, QStringLiteral("cannot write buffer file: ") + file->errorString());
    }
    file->close();

    const QString fault = takeBufferFileFault(file);
    if (!fault.isEmpty()) {
        qDebug() << "IntegrationApi::finishBufferFile" << "not complete:" << file->fileName()
                 << fault;
        emit writeToFileFailed(file->fileName(), zipFile->fileName(), dateTime, isInitialUpload,
                               fileType, dispensingName(), token, fault);
        return false;
    }
    emit writeToFileComplete(file->fileName(), zipFile->fileName(), dateTime, isInitialUpload,
                             fileType, dispensingName(), token);
    return true;
}

void IntegrationApi::abandonBufferFile(const QString &fileType, const QDateTime &dateTime,
                                       bool isInitialUpload, QFile *file, QFile *zipFile,
                                       const QString &token, const QString &reason)
{
    file->close();
    takeBufferFileFault(file);
    emit writeToFileFailed(file->fileName(), zipFile->fileName(), dateTime, isInitialUpload,
                           fileType, dispensingName(), token, reason);
}

bool IntegrationApi::readyForWriting(QFile *file)
{
    {
        QMutexLocker lock(&bufferFilesMutex);
        const auto it = bufferFileFaults.constFind(file);
        // Not started by a reset: the file holds an earlier extraction's data.
        if (it == bufferFileFaults.constEnd()) {
            bufferFileFaults.insert(file, QStringLiteral("buffer file was not started by a reset"));
            return false;
        }
        if (!it->isEmpty())
            return false;
    }
    if (file->isOpen() && file->isWritable())
        return true;
    // Append mode ignores seek() on some platforms, and the closing steps
    // overwrite bytes in place: read-write at the end behaves alike everywhere.
    if (!file->isOpen() && file->exists() && file->open(QIODevice::ReadWrite)
        && file->seek(file->size()))
        return true;
    qDebug() << "unable to open buffer file:" << file->fileName();
    file->close();
    markFailed(file, QStringLiteral("cannot open buffer file: ") + file->errorString());
    return false;
}

bool IntegrationApi::writeAll(QFile *file, const QByteArray &bytes)
{
    return file->write(bytes) == bytes.size();
}

void IntegrationApi::markFailed(QFile *file, const QString &reason)
{
    QMutexLocker lock(&bufferFilesMutex);
    // The first fault is the one worth reporting; later ones follow from it.
    auto it = bufferFileFaults.find(file);
    if (it == bufferFileFaults.end())
        bufferFileFaults.insert(file, reason);
    else if (it->isEmpty())
        *it = reason;
}

QString IntegrationApi::takeBufferFileFault(QFile *file)
{
    QMutexLocker lock(&bufferFilesMutex);
    return bufferFileFaults.take(file);
}
