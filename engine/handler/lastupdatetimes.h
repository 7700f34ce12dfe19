#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QSettings;

// The stored last update times of one kind of poll, read from the settings
// file at every use and written at every change (nothing is cached).
//
// The shared key keeps its meaning for everyone who reads the file: the
// earliest time from which a partner that counts still has to be read.
// Beside it each partner keeps its own time, so a partner that fails, or is
// enabled but cannot be reached, holds only its own window. A partner the
// user switched off does not count but keeps its own time: switched on again
// it reads from there, so nothing is lost while it was off.
//
// A stored time that cannot be read, or that lies in the future, is read as
// absent, with one warning naming the value: an absent shared time becomes
// now (as a missing one does at start) and an absent own time falls back to
// the shared one.
//
// Main thread only; the settings object is not owned.
class LastUpdateTimes
{
public:
    LastUpdateTimes(QSettings *settings, QString sharedKey, QString partnerKeySuffix);

    // "Integration/prescriptionLastUpdate" with its partner keys named
    // "Integration/<partner>PrescriptionLastUpdate".
    static LastUpdateTimes prescriptions(QSettings *settings);
    static LastUpdateTimes invoices(QSettings *settings);

    QString sharedKey() const { return m_sharedKey; }
    QString partnerKey(const QString &partner) const;

    QDateTime shared() const;
    // Sets the shared time for every partner: their own times are dropped.
    void setShared(const QDateTime &when);

    // Where the partner's next window starts.
    QDateTime of(const QString &partner) const;
    // Pins the partner's start, so that the shared time cannot move past a
    // partner that counts but was not read.
    void hold(const QString &partner);
    // The partner's window up to windowEnd was read and queued whole; its
    // time only moves forward.
    void advance(const QString &partner, const QDateTime &windowEnd);
    void forget(const QString &partner);
    // The shared time becomes the earliest own time of the partners that
    // count, or whenNoneCounts when no partner counts.
    void settleShared(const QStringList &counted, const QDateTime &whenNoneCounts);

    // Own times all later than the shared one mean that the shared time was
    // moved back from outside (the file was edited): every partner then
    // starts from it again. Run once at start.
    void adoptEarlierShared();

private:
    QStringList storedPartnerKeys() const;
    // The valid stored value of key, or an invalid date-time when the key is
    // missing or its value unusable (warned once, then removed or healed).
    QDateTime readValid(const QString &key) const;

    QSettings *settings;
    QString m_sharedKey;
    QString m_partnerKeySuffix;
};
