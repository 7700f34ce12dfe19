#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "network/networklistener.h"

class QFile;
class QNetworkAccessManager;

// The base of every partner integration and of the database exporter: the
// state flags the handler reads, the reads it asks for, the analytics
// extractions and the buffer files they write. Lives on the main thread;
// reads and extractions may run on pool threads and hand back through the
// signals, which the handler receives queued on the main thread.
//
// The peer-message base comes with it: a concrete integration overrides
// onNetworkMessage and must not derive from NetworkListener a second time.
class IntegrationApi : public QObject, public NetworkListener
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit IntegrationApi(QObject *parent = nullptr);
    ~IntegrationApi() override;

    bool isActive() const { return active; }
    bool isEnabled() const { return enabled; }
    // What the handler asks of a partner before it reads from it, extracts
    // from it or counts it in: switched on by the user and reached.
    bool isEnabledAndActive() const { return enabled && active; }
    bool isPrescriptionsEnabled() const { return prescriptionsEnabled; }
    bool isInvoicesEnabled() const { return invoicesEnabled; }

    virtual void loadSettings();
    // Starts a read of the window; ends with exactly one of getScriptsComplete
    // or getScriptsFailed once overridden. The base reads nothing and says nothing.
    virtual void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved);
    // Reads the window on the caller's thread; the caller owns the records.
    // When ok is given it is set false if the read failed (the list is then
    // empty) and true otherwise, so that "no scripts" is told from "not read".
    virtual QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to,
                                                    QNetworkAccessManager *manager,
                                                    bool *ok = nullptr);
    // getScriptsSync under the quit: no read starts once the agent is
    // quitting, and a read it cut short is a failure (its records are
    // dropped), never an empty window. Pool work calls this one.
    QList<IntegrationItem *> readScriptsSync(const QDateTime &from, const QDateTime &to,
                                             QNetworkAccessManager *manager, bool *ok);
    virtual void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved);
    virtual bool testConnection() = 0;
    virtual bool refreshActive() = 0;
    // Whether a login the partner started off the window's thread (the
    // connection test of refreshActive, of its start or its dialog) is still
    // to answer; its answer then comes through setActive, with activeChanged.
    virtual bool isTestingConnection() const { return false; }
    // The one way into the active flag, so that no answer can bring back a
    // partner the user switched off: while not enabled the flag is set
    // false whatever the value (a login reply, a read, a cache load that
    // arrives after the switch-off). Emits activeChanged on every call.
    // A partner's log lines and state tied to the flag go in activeChanging.
    void setActive(bool value);
    // Overrides persist the flag and then call this one, which stores it,
    // emits enabledChanged and, when switching off, stops the partner's own
    // timers (switchedOff) and clears the active flag. Reads in flight are
    // left to end with their answer. Switching on starts nothing here: each
    // partner's own start decides when it becomes active.
    virtual void setEnabled(bool value);
    virtual void setPrescriptionsEnabled(bool value);
    virtual void setInvoicesEnabled(bool value);
    virtual QString dispensingName() = 0;
    virtual void extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                                    QNetworkAccessManager *manager, const QString &token);
    virtual void extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                                   QNetworkAccessManager *manager, const QString &token);
    virtual void extractPosData(QDateTime from, QDateTime to, bool isInitialUpload,
                                QNetworkAccessManager *manager, const QString &token);

    // Buffer files: reset once, append any number of times, then finish once.
    // Each returns false once the file has failed; a failed file is never
    // announced as complete: finishBufferFile (or abandonBufferFile) then
    // emits writeToFileFailed instead of writeToFileComplete.
    bool resetBufferFile(QFile *file);
    bool appendJsonObjectToBufferFile(QJsonObject object, QFile *file);
    bool appendJsonArrayToBufferFile(QJsonArray array, QFile *file);
    // Appends the elements of a page that a partner sent as JSON array text,
    // byte for byte and never parsed: the page without its outer brackets,
    // then ",". White space around the page is ignored and an empty page
    // ("[]", "[ ]") appends nothing. A page that is not bracketed fails the
    // file ("Invalid page"), so a broken body is never announced as data.
    bool appendJsonArrayTextToBufferFile(const QByteArray &page, QFile *file);
    // Whether page is an array text with no elements (white space aside).
    static bool isEmptyJsonArrayText(const QByteArray &page);
    bool finishBufferFile(const QString &fileType, const QDateTime &dateTime, bool isInitialUpload,
                          QFile *file, QFile *zipFile, const QString &token);
    // For a writer that cannot complete its data (a query failed after the
    // reset): closes the file and reports the extraction as failed.
    void abandonBufferFile(const QString &fileType, const QDateTime &dateTime,
                           bool isInitialUpload, QFile *file, QFile *zipFile,
                           const QString &token, const QString &reason);

signals:
    void activeChanged();
    void enabledChanged();
    void prescriptionsEnabledChanged();
    void invoicesEnabledChanged();
    void getScriptsComplete(QList<IntegrationItem *> prescriptions, bool ignoreRemoved);
    void getInvoicesComplete(QList<IntegrationInvoiceItem *> invoices, bool ignoreRemoved);
    void writeToFileComplete(QString fileName, QString fileNameZip, QDateTime dateTime,
                             bool isInitialUpload, QString fileType, QString dispensingName,
                             QString token);
    void dataExtractionComplete(QString fileName, QString fileNameZip, QDateTime dateTime,
                                bool isInitialUpload, QString fileType, QString dispensingName,
                                QString token);
    // A read of the window did not reach the partner or did not finish: no
    // records were delivered for it, and the window is still to be served.
    void getScriptsFailed(QDateTime from, QDateTime to, bool ignoreRemoved, QString reason);
    void getInvoicesFailed(QDateTime from, QDateTime to, bool ignoreRemoved, QString reason);
    // A buffer file could not be written whole; re-emitted on the object's
    // thread as dataExtractionFailed, like the complete pair above.
    void writeToFileFailed(QString fileName, QString fileNameZip, QDateTime dateTime,
                           bool isInitialUpload, QString fileType, QString dispensingName,
                           QString token, QString reason);
    void dataExtractionFailed(QString fileName, QString fileNameZip, QDateTime dateTime,
                              bool isInitialUpload, QString fileType, QString dispensingName,
                              QString token, QString reason);

protected:
    // Called by setActive before the flag takes value (already false for a
    // partner switched off); wasActive is the flag until then.
    virtual void activeChanging(bool wasActive, bool value);
    // Called once per switch-off, before the active flag is cleared: stops
    // the partner's own timers (re-login, refresh) so that nothing of its
    // own runs until it is switched on again.
    virtual void switchedOff();

    // Answers a peer's status question with answerType, to every peer:
    // "true" while the integration is active and the local database is
    // authorised, else "false".
    void answerStatusQuestion(int answerType) const;

private:
    bool readyForWriting(QFile *file);
    bool writeAll(QFile *file, const QByteArray &bytes);
    void markFailed(QFile *file, const QString &reason);
    QString takeBufferFileFault(QFile *file);

    bool active = false;
    bool enabled = false;
    bool prescriptionsEnabled = false;
    bool invoicesEnabled = false;

    // Per buffer file between its reset and its finish: empty while healthy,
    // else why it failed. A file absent here was not started by a reset.
    // Files of different kinds may be written on different pool threads.
    QMutex bufferFilesMutex;
    QHash<const QFile *, QString> bufferFileFaults;
};
