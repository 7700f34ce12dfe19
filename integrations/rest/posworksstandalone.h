#pragma once

#include "core/integrationapi.h"
#include "core/readrun.h"

#include <QString>

class FredLookups;
class QSettings;

// POS Works Standalone: the point-of-sale system leaves one XML file per
// purchase invoice in a folder. An invoice poll reads the files modified
// from the window's first day to its last, and maps each line's barcode to
// a Fred drug code through Fred Dispense's lookups.
//
// Threads: the object lives on the main thread; a poll reads the folder on
// Qt's pool with the path copied when it started and answers on the main
// thread. Failures: a folder that is missing or cannot be listed, or Fred's
// tables that cannot be read, end the poll in getInvoicesFailed, so the
// window is read again; a file that cannot be read or parsed gives no
// record, only a debug line. Only regular files are read, at most
// maxFileBytes each: a folder, pipe or device named like an invoice is
// passed over, and a link only counts when what it names lies in the folder.
class PosWorksStandalone : public IntegrationApi
{
    Q_OBJECT
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled NOTIFY invoicesEnabledChanged)
    Q_PROPERTY(QString directoryPath READ directoryPath WRITE setDirectoryPath NOTIFY directoryPathChanged)

public:
    static constexpr const char *defaultDirectory = "C:\\POSWorks\\PWSuite\\Stock Control\\PurchaseInvoices";
    // Larger files are no invoice of this system; they are skipped, and no
    // more than this is ever read of one.
    static constexpr qint64 maxFileBytes = 50LL * 1024 * 1024;

    // fred: Fred Dispense (not owned), which outlives this object.
    explicit PosWorksStandalone(FredLookups *fred, QObject *parent = nullptr);

    QString directoryPath() const { return m_directoryPath; }
    Q_INVOKABLE void setDirectoryPath(QString value);

    void loadSettings() override;
    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    // The folder exists and Fred Dispense is active. An empty path names no
    // folder.
    bool testConnection() override;
    bool refreshActive() override;
    void setEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // The poll's work, on any thread: the invoices of the ".xml" files of
    // folder modified from from's day to to's day, in name order.
    static ReadResult<IntegrationInvoiceItem> readInvoiceFolder(const QString &folder, const QDateTime &from,
                                                                const QDateTime &to, FredLookups *fred);

signals:
    void directoryPathChanged();

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    FredLookups *fred = nullptr;
    QString m_directoryPath;
    QSettings *settings = nullptr;
};
