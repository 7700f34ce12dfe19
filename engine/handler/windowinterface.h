#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "handler/pollkind.h"

class PollTimers;
class QSettings;
struct PollSettings;

namespace TavrinEXCloud {
class IntegrationManager;
}

// What the window reads and edits through the handler's properties: the
// cloud settings it shows and applies (read from the settings file at every
// read, "TavrinEXCloud/..."), whether the last login the user's settings
// started holds, the poll delays, the epoch date and the buffers. Each
// change is stored and signalled here; the handler publishes them as its
// properties and passes each change on as the property's own signal.
//
// Main thread only; the settings, poll settings, timers and cloud manager
// are the handler's and outlive this.
//
// Failure rule: nothing refused is stored. A poll delay below the minimum is
// raised to it (as the next start's loading would), with a warning; a
// negative buffer, which would move every window ahead and skip records, is
// refused with a warning and the buffer stays. The cloud fields are stored
// as given: the window checks them.
class WindowInterface : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultCloudUploadFrequencyDays = 7;

    enum class Setting {
        PrescriptionPollDelay,
        InvoicePollDelay,
        EpochDate,
        PrescriptionBuffer,
        InvoiceBuffer,
        CloudServer,
        CloudLocationKey,
        CloudUsername,
        CloudPassword,
        CloudUploadFrequencyDays,
        CloudActive,
    };
    Q_ENUM(Setting)

    // Follows every cloud login result from the start (only those after an
    // apply count).
    WindowInterface(QSettings *settings, PollSettings &pollSettings, PollTimers &timers,
                    TavrinEXCloud::IntegrationManager &cloud, QObject *parent = nullptr);

    // An interval that is missing or not a whole number from 1 reads as 7.
    QString cloudServer() const;
    QString cloudLocationKey() const;
    QString cloudUsername() const;
    QString cloudPassword() const;
    int cloudUploadFrequencyDays() const;
    // False until a login started by the five-value apply answers; then the
    // latest login's result.
    bool isCloudActive() const { return m_cloudActive; }
    // Each stores its value and signals; the password as cipher text.
    void setCloudLocationKey(const QString &key);
    void setCloudUsername(const QString &username);
    void setCloudPassword(const QString &password);
    // Stores the five settings, has the cloud client read them, and logs in.
    void applyCloudSettings(const QString &server, const QString &locationKey, const QString &username,
                            const QString &password, int uploadFrequencyDays);
    // Key, user name and password only, without a login.
    void applyCloudLogin(const QString &locationKey, const QString &username, const QString &password);
    void initiateManualUpload();

    // A delay is stored and signalled on every write and restarts its timer
    // at once with that delay, peers or not.
    void setPollDelay(PollKind kind, int milliseconds);
    // Stored and signalled on every write.
    void setEpochDate(const QDateTime &epochDate);
    // A buffer is stored and signalled only when it changes.
    void setBuffer(PollKind kind, int milliseconds);

signals:
    // The setting was stored (or, for CloudActive, a login answered).
    void changed(WindowInterface::Setting setting);

private:
    void storeSetting(const QString &key, const QVariant &value);

    QSettings *settings;
    PollSettings &pollSettings;
    PollTimers &timers;
    TavrinEXCloud::IntegrationManager &cloud;
    bool m_cloudActive = false;
    bool m_cloudSettingsApplied = false;
};
