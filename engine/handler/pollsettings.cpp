#include "handler/pollsettings.h"

#include <QSettings>

const QString PollSettings::prescriptionPollDelayKey = QStringLiteral("Integration/prescriptionPollDelayMillisec");
const QString PollSettings::invoicePollDelayKey = QStringLiteral("Integration/invoicePollDelayMillisec");
const QString PollSettings::prescriptionLastUpdateKey = QStringLiteral("Integration/prescriptionLastUpdate");
const QString PollSettings::invoiceLastUpdateKey = QStringLiteral("Integration/invoiceLastUpdate");
const QString PollSettings::epochDateKey = QStringLiteral("Integration/epochDate");
const QString PollSettings::prescriptionBufferKey = QStringLiteral("Integration/prescriptionBufferMillisec");
const QString PollSettings::invoiceBufferKey = QStringLiteral("Integration/invoiceBufferMillisec");

namespace {

qint64 loadDelay(QSettings &settings, const QString &key, qint64 defaultMs)
{
    if (!settings.contains(key)) {
        settings.setValue(key, defaultMs);
        return defaultMs;
    }
    const qint64 stored = settings.value(key).toInt();
    if (stored < PollSettings::minimumPollDelayMs) {
        settings.setValue(key, PollSettings::minimumPollDelayMs);
        return PollSettings::minimumPollDelayMs;
    }
    return stored;
}

void ensureLastUpdate(QSettings &settings, const QString &key)
{
    if (!settings.contains(key))
        settings.setValue(key, QDateTime::currentDateTime());
}

} // namespace

PollSettings PollSettings::load(QSettings &settings)
{
    PollSettings s;
    s.prescriptionPollDelayMillisec = loadDelay(settings, prescriptionPollDelayKey, defaultPrescriptionPollDelayMs);
    s.invoicePollDelayMillisec = loadDelay(settings, invoicePollDelayKey, defaultInvoicePollDelayMs);
    ensureLastUpdate(settings, prescriptionLastUpdateKey);
    ensureLastUpdate(settings, invoiceLastUpdateKey);
    s.epochDate = settings.value(epochDateKey).toDateTime();
    s.prescriptionBufferMillisec = settings.value(prescriptionBufferKey, 0).toInt();
    s.invoiceBufferMillisec = settings.value(invoiceBufferKey, 0).toInt();
    return s;
}
