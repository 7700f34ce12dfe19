#include "handler/pollsettings.h"

#include "handler/lastupdatetimes.h"
#include "settings/boundednumber.h"

#include <QDebug>
#include <QSettings>

#include <limits>

const QString PollSettings::prescriptionPollDelayKey = QStringLiteral("Integration/prescriptionPollDelayMillisec");
const QString PollSettings::invoicePollDelayKey = QStringLiteral("Integration/invoicePollDelayMillisec");
const QString PollSettings::prescriptionLastUpdateKey = QStringLiteral("Integration/prescriptionLastUpdate");
const QString PollSettings::invoiceLastUpdateKey = QStringLiteral("Integration/invoiceLastUpdate");
const QString PollSettings::epochDateKey = QStringLiteral("Integration/epochDate");
const QString PollSettings::prescriptionBufferKey = QStringLiteral("Integration/prescriptionBufferMillisec");
const QString PollSettings::invoiceBufferKey = QStringLiteral("Integration/invoiceBufferMillisec");

namespace {

constexpr qint64 largestInterval = std::numeric_limits<int>::max();

// A delay that a timer cannot take, or that is no whole number, gets the
// default for this run and the administrator's text stays in the file; one
// below the minimum is raised and the minimum written back.
qint64 loadDelay(QSettings &settings, const QString &key, qint64 defaultMs)
{
    if (!settings.contains(key)) {
        settings.setValue(key, defaultMs);
        return defaultMs;
    }
    const BoundedNumber stored = BoundedNumber::read(settings, key, defaultMs,
                                                     std::numeric_limits<qint64>::min(), largestInterval);
    if (stored.isRefused() || stored.value >= PollSettings::minimumPollDelayMs)
        return stored.value;
    qWarning() << QStringLiteral("IntegrationHandler::loadSettings") << key << stored.value
               << QStringLiteral("is below the minimum; using and storing") << PollSettings::minimumPollDelayMs;
    settings.setValue(key, PollSettings::minimumPollDelayMs);
    return PollSettings::minimumPollDelayMs;
}

} // namespace

PollSettings PollSettings::load(QSettings &settings)
{
    PollSettings s;
    s.prescriptionPollDelayMillisec = loadDelay(settings, prescriptionPollDelayKey, defaultPrescriptionPollDelayMs);
    s.invoicePollDelayMillisec = loadDelay(settings, invoicePollDelayKey, defaultInvoicePollDelayMs);
    // Reading the shared times stores now under a missing or unusable one.
    for (LastUpdateTimes times : {LastUpdateTimes::prescriptions(&settings), LastUpdateTimes::invoices(&settings)}) {
        times.shared();
        times.adoptEarlierShared();
    }
    s.epochDate = settings.value(epochDateKey).toDateTime();
    // A buffer reaches back from the last update time; a negative one would
    // move every window ahead and skip records.
    s.prescriptionBufferMillisec = BoundedNumber::read(settings, prescriptionBufferKey, 0, 0, largestInterval).value;
    s.invoiceBufferMillisec = BoundedNumber::read(settings, invoiceBufferKey, 0, 0, largestInterval).value;
    return s;
}
