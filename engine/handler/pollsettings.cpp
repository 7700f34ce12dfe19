#include "handler/pollsettings.h"

#include "handler/lastupdatetimes.h"

#include <QDebug>
#include <QRegularExpression>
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

// A whole number as the settings file holds it. Text that is a number too
// large for 64 bits is told from text that is no number at all.
struct StoredNumber
{
    enum Kind { Missing, Number, TooLarge, TooSmall, NotANumber };
    Kind kind = Missing;
    qint64 value = 0;
    QString text;
};

StoredNumber readNumber(QSettings &settings, const QString &key)
{
    StoredNumber n;
    if (!settings.contains(key))
        return n;
    const QVariant raw = settings.value(key);
    n.text = raw.toString();
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)\\d+\\s*$"));
    const QRegularExpressionMatch match = wholeNumber.match(n.text);
    if (!match.hasMatch()) {
        n.kind = StoredNumber::NotANumber;
        return n;
    }
    bool ok = false;
    n.value = n.text.trimmed().toLongLong(&ok);
    if (ok)
        n.kind = StoredNumber::Number;
    else
        n.kind = match.captured(1) == QLatin1String("-") ? StoredNumber::TooSmall : StoredNumber::TooLarge;
    return n;
}

void warnAdjusted(const QString &key, const StoredNumber &stored, qint64 used, bool written)
{
    qWarning() << QStringLiteral("IntegrationHandler::loadSettings") << key << stored.text
               << (stored.kind == StoredNumber::NotANumber ? QStringLiteral("is not a whole number")
                                                           : QStringLiteral("is out of range"))
               << QStringLiteral("- using") << used
               << (written ? QStringLiteral("and storing it") : QStringLiteral("for this run"));
}

constexpr qint64 largestInterval = std::numeric_limits<int>::max();

// A delay below the minimum (no number at all included, which reads as 0) is
// raised and the minimum written back; one too large for a timer gets the
// default for this run and the administrator's text stays in the file.
qint64 loadDelay(QSettings &settings, const QString &key, qint64 defaultMs)
{
    const StoredNumber stored = readNumber(settings, key);
    switch (stored.kind) {
    case StoredNumber::Missing:
        settings.setValue(key, defaultMs);
        return defaultMs;
    case StoredNumber::Number:
        if (stored.value >= PollSettings::minimumPollDelayMs && stored.value <= largestInterval)
            return stored.value;
        if (stored.value > largestInterval)
            break;
        [[fallthrough]];
    case StoredNumber::TooSmall:
    case StoredNumber::NotANumber:
        warnAdjusted(key, stored, PollSettings::minimumPollDelayMs, true);
        settings.setValue(key, PollSettings::minimumPollDelayMs);
        return PollSettings::minimumPollDelayMs;
    case StoredNumber::TooLarge:
        break;
    }
    warnAdjusted(key, stored, defaultMs, false);
    return defaultMs;
}

// A buffer reaches back from the last update time; a negative one would move
// every window ahead and skip records. Out of range means none, for this run.
qint64 loadBuffer(QSettings &settings, const QString &key)
{
    const StoredNumber stored = readNumber(settings, key);
    if (stored.kind == StoredNumber::Missing)
        return 0;
    if (stored.kind == StoredNumber::Number && stored.value >= 0 && stored.value <= largestInterval)
        return stored.value;
    warnAdjusted(key, stored, 0, false);
    return 0;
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
    s.prescriptionBufferMillisec = loadBuffer(settings, prescriptionBufferKey);
    s.invoiceBufferMillisec = loadBuffer(settings, invoiceBufferKey);
    return s;
}
