#pragma once

#include "core/integrationapi.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class Database;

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
// or with data the database did not give. A database job that has not
// answered within the answer time-out counts as failed (its file is
// abandoned, so the handler's slot is freed), and an answer that comes
// after its request was given up or replaced is dropped. The handler sends
// one request at a time per integration, so requests never share the files.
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
};
