/*
 * Exports the local database's statistics, product list and drug register into three JSON buffer
 * files for one upload request at a time. upload bumps the request counter and asks the database
 * through askDatabase, whose answer or time-out reaches writeStats, writeProductList or
 * writeDrugRegisterChunk at most once. The drug register loops back through nextDrugRegisterChunk
 * one window at a time. databaseJobBegun, databaseJobEnded and answerClockRanOut share m_liveJobs,
 * m_dueJobs, m_runningJob and the single-shot answer clock, so each job is timed from its own
 * start on the database's thread. A file that is written out ends in finishBufferFile; a failed
 * one ends in abandonBufferFile.
 */
#include "exporter/tavrinexapi.h"

#include "database/database.h"
#include "log/log.h"
#include "log/secretmask.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace {

// Builds a buffer path in the app data folder: the suffix "_initialBufferStats.json" gives
// <AppData>/tavrinex_initialBufferStats.json.
QString bufferPath(const char *suffix)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QLatin1String(TavrinEXApi::name) + QLatin1String(suffix);
}

// Read each time the answer clock starts, so a value set for tests applies from the next start; it
// is atomic so the setter and the reader need not share a thread.
std::atomic<int> databaseAnswerTimeoutMs{TavrinEXApi::defaultDatabaseAnswerTimeoutMs};

} // namespace

void TavrinEXApi::setDatabaseAnswerTimeoutForTesting(int milliseconds)
{
    databaseAnswerTimeoutMs = milliseconds;
}

template <typename R, typename... P, typename... A>
void TavrinEXApi::askDatabase(const QString &what, std::function<void(const R &, bool)> handler,
                              R (Database::*member)(P...), A... args)
{
    Database *database = Database::instance();
    // UniqueConnection keeps the repeated calls, one per job, from stacking duplicate connections
    // to asyncJobBegun.
    connect(database, &Database::asyncJobBegun, this, &TavrinEXApi::databaseJobBegun, Qt::UniqueConnection);
    // Captured so that upload's ++m_request turns this job's late answer or time-out into a no-op.
    const quint64 request = m_request;
    // Whichever comes first, the answer or the time-out, is the one result.
    auto settled = std::make_shared<bool>(false);
    // take() returns true at most once: the first of answer and time-out settles the job, and
    // nothing settles once a newer request has replaced this one.
    const auto take = [this, request, settled] {
        if (*settled || request != m_request)
            return false;
        *settled = true;
        return true;
    };
    // Shared so the answer callback can read the job number, which is known only after dbAsyncCall
    // has returned.
    auto number = std::make_shared<quint64>(0);
    *number = database->dbAsyncCall(
        this,
        [this, number, take, handler](const R &value, bool ok) {
            // This bookkeeping runs even for answers that are dropped, so a given-up job still
            // leaves m_liveJobs and stops the clock when it ends.
            databaseJobEnded(*number);
            if (take())
                handler(value, ok);
        },
        member, args...);
    // The job stays here until the database ends it, even after it is given up, so its begin still
    // starts the clock.
    m_liveJobs.insert(*number);
    // ran is true for the job that overran on the thread and false for one still waiting behind
    // it; either way the handler sees a default R and ok false.
    m_dueJobs.append({*number, [take, handler, what](int timeoutMs, bool ran) {
                          if (!take())
                              return;
                          const QString text =
                              ran ? QStringLiteral("TavrinEXApi: the local database did not answer %1 within %2 ms")
                                  : QStringLiteral("TavrinEXApi: the local database did not get to %1: a job ahead of "
                                                   "it has not answered within %2 ms");
                          qWarning().noquote() << text.arg(what).arg(timeoutMs);
                          handler(R(), false);
                      }});
    // Behind a job of ours that has already overrun, waiting is timed too.
    if (m_runningJobOverran && !m_answerClock->isActive())
        m_answerClock->start(databaseAnswerTimeoutMs);
}

// Jobs that other callers put on the database are ignored; each of ours restarts the clock, so its
// time counts from its own start, not from its asking.
void TavrinEXApi::databaseJobBegun(quint64 job)
{
    if (!m_liveJobs.contains(job))
        return;
    m_runningJob = job;
    m_runningJobOverran = false;
    m_answerClock->start(databaseAnswerTimeoutMs);
}

// Runs for every answer, taken or dropped; the clock stops only when the running job ends, and a
// waiting job that ends leaves it running.
void TavrinEXApi::databaseJobEnded(quint64 job)
{
    m_liveJobs.remove(job);
    m_dueJobs.erase(std::remove_if(m_dueJobs.begin(), m_dueJobs.end(),
                                   [job](const DueJob &due) { return due.number == job; }),
                    m_dueJobs.end());
    if (job != m_runningJob)
        return;
    m_runningJob = 0;
    m_runningJobOverran = false;
    m_answerClock->stop();
}

void TavrinEXApi::answerClockRanOut()
{
    // The job on the thread has overrun; the request's other jobs wait
    // behind it and cannot begin before it ends.
    m_runningJobOverran = true;
    const int timeoutMs = databaseAnswerTimeoutMs;
    // The list is emptied before the loop, so a job asked from inside a handler lands in a fresh
    // list and is not given up in this pass.
    const QList<DueJob> due = std::exchange(m_dueJobs, {});
    // Example: the stats job runs past the time-out with the product list and a drug register
    // window queued. Stats gets ran true, the other two get ran false, and all three files are
    // abandoned.
    for (const DueJob &job : due)
        job.giveUp(timeoutMs, job.number == m_runningJob);
}

TavrinEXApi::TavrinEXApi(QObject *parent)
    : IntegrationApi(parent)
    , m_statsFile(bufferPath("_initialBufferStats.json"))
    , m_drugRegisterFile(bufferPath("_initialBufferDrugRegister.json"))
    , m_productListFile(bufferPath("_initialBufferProductList.json"))
    , m_statsZipFile(bufferPath("_initialBufferStats.gzip"))
    , m_drugRegisterZipFile(bufferPath("_initialBufferDrugRegister.gzip"))
    , m_productListZipFile(bufferPath("_initialBufferProductList.gzip"))
    , m_answerClock(new QTimer(this))
{
    // Single shot: one run-out per overrun job; databaseJobBegun or askDatabase starts it again.
    m_answerClock->setSingleShot(true);
    connect(m_answerClock, &QTimer::timeout, this, &TavrinEXApi::answerClockRanOut);
}

TavrinEXApi::~TavrinEXApi() = default;

bool TavrinEXApi::testConnection()
{
    Database *database = Database::instance();
    const bool passed = database && database->checkVersion();
    // errorChanged is emitted on every call, whether or not the text changed.
    m_error = passed ? QString() : QStringLiteral("Unable to authorize the connection");
    emit errorChanged();
    return passed;
}

bool TavrinEXApi::refreshActive()
{
    setActive(testConnection());
    return isActive();
}

void TavrinEXApi::activeChanging(bool wasActive, bool value)
{
    if (value && !wasActive)
        log(QStringLiteral("Tavrin EX api activated"));
}

void TavrinEXApi::setEnabled(bool value)
{
    // An unchanged value returns before the base class sees it.
    if (value == isEnabled())
        return;
    IntegrationApi::setEnabled(value);
}

TavrinEXApi::BufferFiles TavrinEXApi::bufferFiles()
{
    // The order follows fileTypeNames: stats, productlist, drugregister.
    return {BufferFile{&m_statsFile, &m_statsZipFile, fileTypeNames[0]},
            BufferFile{&m_productListFile, &m_productListZipFile, fileTypeNames[1]},
            BufferFile{&m_drugRegisterFile, &m_drugRegisterZipFile, fileTypeNames[2]}};
}

QStringList TavrinEXApi::fileTypes()
{
    QStringList types;
    for (const char *type : fileTypeNames)
        types << QLatin1String(type);
    return types;
}

QDateTime TavrinEXApi::windowEnd(const QDateTime &start, const QDateTime &end)
{
    // A window is at most a calendar month and ends no later than one day after end. Example:
    // start 15 Jan and end 10 Mar give min(11 Mar, 15 Feb) = 15 Feb.
    return qMin(end.addDays(1), start.addMonths(1));
}

void TavrinEXApi::upload(QDateTime from, QDateTime to, bool isInitialUpload, QString token)
{
    qInfo() << "Recieved request to upload: From-" << from << " To-" << to << "token: " << SecretMask::token(token);
    // Answers still due to an earlier request no longer count.
    ++m_request;
    // Clearing the due list keeps the clock from calling an old request's handlers; m_liveJobs is
    // kept, so old jobs still on the thread are still timed.
    m_dueJobs.clear();
    Database *database = Database::instance();
    // All six buffer files share this folder, so it is made before any of them is opened.
    QDir().mkpath(QFileInfo(m_statsFile).absolutePath());
    // Without a database, each of the three files is abandoned at once, inside this call.
    if (!database) {
        const QString reason = QStringLiteral("No local database");
        for (const BufferFile &buffer : bufferFiles())
            abandonBufferFile(QLatin1String(buffer.type), to, false, buffer.file, buffer.zip, token, reason);
        return;
    }
    askDatabase<QJsonObject>(
        QStringLiteral("the statistics"),
        [this, to, token](const QJsonObject &stats, bool ok) { writeStats(stats, ok, to, token); },
        &Database::extractStats);
    askDatabase<QJsonArray>(
        QStringLiteral("the product list"),
        [this, to, token](const QJsonArray &products, bool ok) { writeProductList(products, ok, to, token); },
        &Database::extractProducts);
    // The drug register is reset once here because its chunks append; the stats and product files
    // are reset in their write callbacks, when the answer arrives.
    resetBufferFile(&m_drugRegisterFile);
    nextDrugRegisterChunk(from, to, isInitialUpload, token);
}

void TavrinEXApi::nextDrugRegisterChunk(QDateTime from, QDateTime to, bool isInitialUpload, QString token)
{
    // Each call asks for one window, from from to its end; the answer's handler calls back here
    // for the next window.
    const QDateTime end = windowEnd(from, to);
    Database *database = Database::instance();
    if (!database) {
        abandonBufferFile(QStringLiteral("drugregister"), to, isInitialUpload, &m_drugRegisterFile,
                          &m_drugRegisterZipFile, token, QStringLiteral("No local database"));
        return;
    }
    askDatabase<QJsonArray>(
        QStringLiteral("the drug register from %1 to %2").arg(from.toString(Qt::ISODate), end.toString(Qt::ISODate)),
        [this, from, end, to, isInitialUpload, token](const QJsonArray &entries, bool ok) {
            writeDrugRegisterChunk(entries, ok, from, end, to, isInitialUpload, token);
        },
        &Database::extractDrugRegisterEntries, from, end);
}

bool TavrinEXApi::coverArrayTail(QFile *file)
{
    // Steps back one byte from the current position and writes two blanks over that byte and the
    // one after it; fails if the seek or the full write fails.
    return file->seek(file->pos() - 1) && file->write("  ", 2) == 2;
}

void TavrinEXApi::writeStats(const QJsonObject &stats, bool ok, const QDateTime &to, const QString &token)
{
    const QString type = QStringLiteral("stats");
    // A failed reset is reported the same way as a failed query.
    if (!resetBufferFile(&m_statsFile) || !ok) {
        abandonBufferFile(type, to, false, &m_statsFile, &m_statsZipFile, token,
                          QStringLiteral("The statistics could not be read from the local database"));
        return;
    }
    appendJsonObjectToBufferFile(stats, &m_statsFile);
    finishBufferFile(type, to, false, &m_statsFile, &m_statsZipFile, token);
}

void TavrinEXApi::writeProductList(const QJsonArray &products, bool ok, const QDateTime &to, const QString &token)
{
    const QString type = QStringLiteral("productlist");
    if (!resetBufferFile(&m_productListFile) || !ok) {
        abandonBufferFile(type, to, false, &m_productListFile, &m_productListZipFile, token,
                          QStringLiteral("The product list could not be read from the local database"));
        return;
    }
    // An empty list skips both the append and the tail cover, leaving the file as the reset made
    // it.
    if (!products.isEmpty()
        && (!appendJsonArrayToBufferFile(products, &m_productListFile) || !coverArrayTail(&m_productListFile))) {
        abandonBufferFile(type, to, false, &m_productListFile, &m_productListZipFile, token,
                          QStringLiteral("The product list could not be written"));
        return;
    }
    finishBufferFile(type, to, false, &m_productListFile, &m_productListZipFile, token);
}

void TavrinEXApi::writeDrugRegisterChunk(const QJsonArray &entries, bool ok, const QDateTime &start,
                                         const QDateTime &windowEnd, const QDateTime &end, bool isInitialUpload,
                                         const QString &token)
{
    const QString type = QStringLiteral("drugregister");
    if (!ok) {
        // A register with a missing window is no register: nothing is sent.
        abandonBufferFile(type, end, isInitialUpload, &m_drugRegisterFile, &m_drugRegisterZipFile, token,
                          QStringLiteral("The drug register window from %1 to %2 could not be read")
                              .arg(start.toString(Qt::ISODate), windowEnd.toString(Qt::ISODate)));
        return;
    }
    if (!entries.isEmpty() && !appendJsonArrayToBufferFile(entries, &m_drugRegisterFile)) {
        abandonBufferFile(type, end, isInitialUpload, &m_drugRegisterFile, &m_drugRegisterZipFile, token,
                          QStringLiteral("The drug register could not be written"));
        return;
    }
    // Example: for a request from 15 Jan to 10 Mar, the 15 Feb window end is before 10 Mar, so the
    // next window from 15 Feb is asked. Its window ends 11 Mar, which is not before 10 Mar, so the
    // file is finished.
    if (windowEnd < end) {
        nextDrugRegisterChunk(start.addMonths(1), end, isInitialUpload, token);
        return;
    }
    // The tail is covered only when the file has grown past its first byte, so a register with no
    // entries in any window is finished untouched.
    if (m_drugRegisterFile.pos() > 1 && !coverArrayTail(&m_drugRegisterFile)) {
        abandonBufferFile(type, end, isInitialUpload, &m_drugRegisterFile, &m_drugRegisterZipFile, token,
                          QStringLiteral("The drug register could not be written"));
        return;
    }
    finishBufferFile(type, end, isInitialUpload, &m_drugRegisterFile, &m_drugRegisterZipFile, token);
}
