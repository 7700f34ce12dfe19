#pragma once

#include "core/integrationapi.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class Database;
class QTimer;

// The exporter of the local database's own analytics ("tavrinex"): answers
// an upload request with three buffer files, the statistics, the product
// list and the drug register, which the handler compresses and uploads like
// any integration's. Reads no prescriptions or invoices.
//
// Main thread: upload, the completions and every file write run there; the
// queries run one after the other on the database's thread. The drug
// register is read a window at a time (at most a calendar month, the next
// only after the previous is written). A database job that fails abandons
// its file (dataExtractionFailed), so a file is never uploaded with a gap
// or with data the database did not give. The jobs wait their turn on the
// database's one thread behind whatever it has queued (a queue write may be
// long), so a job's time counts from when the thread begins it: one that
// has not answered within the answer time-out of its start counts as failed
// (its file is abandoned, so the handler's slot is freed), and so do the
// request's jobs waiting behind it. Jobs asked while it still holds the
// thread are timed from their asking. An answer that comes after its
// request was given up or replaced is dropped. The handler sends one
// request at a time per integration, so requests never share the files.
class TavrinEXApi : public IntegrationApi
{
    Q_OBJECT
public:
    static constexpr const char *name = "tavrinex";

    // How long one database job of an upload may take: the statement
    // time-out of the road.
    static constexpr int defaultDatabaseAnswerTimeoutMs = 300000;
    static void setDatabaseAnswerTimeoutForTesting(int milliseconds);

    explicit TavrinEXApi(QObject *parent = nullptr);
    ~TavrinEXApi() override;

    bool testConnection() override;
    bool refreshActive() override;
    void setEnabled(bool value) override;
    QString dispensingName() override { return QLatin1String(name); }

    void upload(QDateTime from, QDateTime to, bool isInitialUpload, QString token);
    // How many files one upload request ends in: each is announced once,
    // by dataExtractionComplete or dataExtractionFailed.
    int filesPerUpload() const { return int(std::tuple_size_v<BufferFiles>); }
    // The file types of those files, in the order they are announced.
    static QStringList fileTypes();
    void nextDrugRegisterChunk(QDateTime from, QDateTime to, bool isInitialUpload, QString token);

    QString error() const { return m_error; }
    // The end of the window that starts at start, for a request ending at end.
    static QDateTime windowEnd(const QDateTime &start, const QDateTime &end);

signals:
    void errorChanged();

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    struct BufferFile
    {
        QFile *file;
        QFile *zip;
        const char *type;
    };
    using BufferFiles = std::array<BufferFile, 3>;
    static constexpr std::array<const char *, 3> fileTypeNames{"stats", "productlist", "drugregister"};
    // Every file an upload request writes: statistics, product list, drug register.
    BufferFiles bufferFiles();

    // Runs member on the database's thread for the current request; handler
    // gets (result, ok) once: the answer, or a failure when none came in time.
    template <typename R, typename... P, typename... A>
    void askDatabase(const QString &what, std::function<void(const R &, bool)> handler, R (Database::*member)(P...),
                     A... args);
    // The answer clock runs from the start of each job of ours on the
    // database's thread until its answer; when it runs out, that job has
    // overrun and every job of the request still due fails.
    void databaseJobBegun(quint64 job);
    void databaseJobEnded(quint64 job);
    void answerClockRanOut();

    void writeStats(const QJsonObject &stats, bool ok, const QDateTime &to, const QString &token);
    void writeProductList(const QJsonArray &products, bool ok, const QDateTime &to, const QString &token);
    void writeDrugRegisterChunk(const QJsonArray &entries, bool ok, const QDateTime &start, const QDateTime &windowEnd,
                                const QDateTime &end, bool isInitialUpload, const QString &token);
    // After arrays were appended: the "," and the "]" behind it become
    // blanks, so that finishing the file closes the array where it ends.
    static bool coverArrayTail(QFile *file);

    QString m_error;
    // Counts upload requests; a job's answer counts only for its own.
    quint64 m_request = 0;
    QFile m_statsFile;
    QFile m_drugRegisterFile;
    QFile m_productListFile;
    QFile m_statsZipFile;
    QFile m_drugRegisterZipFile;
    QFile m_productListZipFile;
    struct DueJob
    {
        quint64 number; // the database's
        std::function<void(int timeoutMs, bool ran)> giveUp;
    };
    // The current request's jobs not yet answered, in the order asked.
    QList<DueJob> m_dueJobs;
    // Every job of ours the database has not finished, given up ones too:
    // while one runs, the thread is ours to time.
    QSet<quint64> m_liveJobs;
    quint64 m_runningJob = 0;
    bool m_runningJobOverran = false;
    QTimer *m_answerClock;
};
