#pragma once

#include <QDateTime>
#include <QString>

class QSettings;

// The handler's poll timing as stored in the settings file.
struct PollSettings
{
    static constexpr qint64 minimumPollDelayMs = 60000;
    static constexpr qint64 defaultPrescriptionPollDelayMs = 120000;
    static constexpr qint64 defaultInvoicePollDelayMs = 900000;
    // Without a peer on the LAN the polls fall back to about once an hour;
    // the invoice poll a minute later so the two do not run together.
    static constexpr int prescriptionIntervalWithoutPeersMs = 3600000;
    static constexpr int invoiceIntervalWithoutPeersMs = 3660000;

    static const QString prescriptionPollDelayKey;
    static const QString invoicePollDelayKey;
    static const QString prescriptionLastUpdateKey;
    static const QString invoiceLastUpdateKey;
    static const QString epochDateKey;
    static const QString prescriptionBufferKey;
    static const QString invoiceBufferKey;

    qint64 prescriptionPollDelayMillisec = defaultPrescriptionPollDelayMs;
    qint64 invoicePollDelayMillisec = defaultInvoicePollDelayMs;
    QDateTime epochDate;
    qint64 prescriptionBufferMillisec = 0;
    qint64 invoiceBufferMillisec = 0;

    // Reads every value, writes back defaults and raised delays, and stores
    // "now" as the last update time of a kind that has none yet or one that
    // cannot be used. Numbers outside what a setting allows, or no whole
    // numbers at all, get its default for this run, with a warning naming
    // key and value, and stay in the file as written (only a delay below the
    // minimum is rewritten).
    static PollSettings load(QSettings &settings);
};
