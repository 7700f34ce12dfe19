/*
 * Stores the last update times of one record kind in QSettings. There is one shared time under
 * Integration/ plus the kind's key, and each partner's own time under Integration/, then the
 * partner's name and the kind's suffix, so a partner named Alpha keeps its prescription time at
 * Integration/AlphaPrescriptionLastUpdate. Every read goes through readValid, which treats a
 * missing, invalid or future value as absent and heals it at once. A partner without a time of its
 * own reads the shared one, and the shared time is stored as now when it is absent.
 */
#include "handler/lastupdatetimes.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <utility>

namespace {

const QString group = QStringLiteral("Integration/");

// Why a stored time cannot be used, or an empty text when it can.
QString faultOf(const QDateTime &value)
{
    if (!value.isValid())
        return QStringLiteral("is not a valid date-time; read as absent");
    if (value > QDateTime::currentDateTime())
        return QStringLiteral("lies in the future; read as absent");
    return {};
}

} // namespace

LastUpdateTimes::LastUpdateTimes(QSettings *settings, QString sharedKey, QString partnerKeySuffix)
    : settings(settings)
    , m_sharedKey(std::move(sharedKey))
    , m_partnerKeySuffix(std::move(partnerKeySuffix))
{
}

LastUpdateTimes LastUpdateTimes::prescriptions(QSettings *settings)
{
    return {settings, group + QStringLiteral("prescriptionLastUpdate"), QStringLiteral("PrescriptionLastUpdate")};
}

LastUpdateTimes LastUpdateTimes::invoices(QSettings *settings)
{
    return {settings, group + QStringLiteral("invoiceLastUpdate"), QStringLiteral("InvoiceLastUpdate")};
}

QString LastUpdateTimes::partnerKey(const QString &partner) const
{
    return group + partner + m_partnerKeySuffix;
}

QDateTime LastUpdateTimes::readValid(const QString &key) const
{
    if (!settings->contains(key))
        return {};
    const QVariant raw = settings->value(key);
    const QDateTime value = raw.toDateTime();
    const QString fault = faultOf(value);
    if (fault.isEmpty())
        return value;
    // When the value has no text form, its type name is logged instead, so the warning always
    // shows something.
    const QString shown = raw.toString().isEmpty() ? QString::fromLatin1(raw.typeName()) : raw.toString();
    qWarning() << QStringLiteral("IntegrationHandler: the stored last update time") << key << shown << fault;
    // Healed at once, so the warning is not repeated at every poll.
    if (key == m_sharedKey)
        settings->setValue(key, QDateTime::currentDateTime());
    else
        settings->remove(key);
    // The shared key is reset to now and a partner key is removed. In both cases this read still
    // returns absent.
    return {};
}

QDateTime LastUpdateTimes::shared() const
{
    const QDateTime stored = readValid(m_sharedKey);
    if (stored.isValid())
        return stored;
    // An absent shared time is stored as now, so later reads return this same moment rather than a
    // new one each time.
    const QDateTime now = QDateTime::currentDateTime();
    settings->setValue(m_sharedKey, now);
    return now;
}

void LastUpdateTimes::setShared(const QDateTime &when)
{
    settings->setValue(m_sharedKey, when);
    // With every partner key removed, each partner's next of() falls back to the new shared time.
    const QStringList keys = storedPartnerKeys();
    for (const QString &key : keys)
        settings->remove(key);
}

QDateTime LastUpdateTimes::of(const QString &partner) const
{
    const QDateTime own = readValid(partnerKey(partner));
    return own.isValid() ? own : shared();
}

void LastUpdateTimes::hold(const QString &partner)
{
    // This pins a partner without a valid own time to the current shared time, so its window start
    // no longer follows later changes of the shared time.
    if (!readValid(partnerKey(partner)).isValid())
        settings->setValue(partnerKey(partner), shared());
}

void LastUpdateTimes::advance(const QString &partner, const QDateTime &windowEnd)
{
    const QDateTime own = readValid(partnerKey(partner));
    // The time only moves forward. With an own time of 10:00, a windowEnd of 09:30 is ignored and
    // one of 10:30 is stored.
    if (!own.isValid() || windowEnd > own)
        settings->setValue(partnerKey(partner), windowEnd);
}

void LastUpdateTimes::forget(const QString &partner)
{
    settings->remove(partnerKey(partner));
}

void LastUpdateTimes::settleShared(const QStringList &counted, const QDateTime &whenNoneCounts)
{
    // Example: with a shared time of 10:00, a whenNoneCounts of 09:00 leaves 10:00 in place, while
    // 11:00 replaces it.
    if (counted.isEmpty()) {
        // Rounds may end out of order: without partners the time only moves forward.
        if (whenNoneCounts > shared())
            settings->setValue(m_sharedKey, whenNoneCounts);
        return;
    }
    // The earliest time among the counted partners becomes the shared time. A counted partner
    // without its own time reads the shared time, so the result can never move past it.
    QDateTime earliest = of(counted.first());
    for (const QString &partner : counted)
        earliest = std::min(earliest, of(partner));
    if (earliest != shared())
        settings->setValue(m_sharedKey, earliest);
}

void LastUpdateTimes::adoptEarlierShared()
{
    // Acts only when a valid shared time exists and every valid partner time is strictly later.
    // Example: with shared 09:00 and partners at 10:00 and 11:00, both keys are removed and both
    // partners read from 09:00; one partner at 08:00 leaves everything as it is.
    const QDateTime stored = readValid(m_sharedKey);
    if (!stored.isValid())
        return;
    const QStringList keys = storedPartnerKeys();
    bool anyOwn = false;
    for (const QString &key : keys) {
        const QDateTime own = readValid(key);
        if (!own.isValid())
            continue;
        if (own <= stored)
            return;
        anyOwn = true;
    }
    if (!anyOwn)
        return;
    qInfo() << QStringLiteral("IntegrationHandler:") << m_sharedKey
            << QStringLiteral("lies before every partner's own last update time; every partner is read from it");
    for (const QString &key : keys)
        settings->remove(key);
}

QStringList LastUpdateTimes::storedPartnerKeys() const
{
    // A key is kept only if it starts with the group and ends with this kind's suffix, and the
    // shared key is excluded. Since the two suffixes differ, prescriptions and invoices never see
    // each other's partner keys.
    QStringList keys = settings->allKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [this](const QString &key) {
                                  return !key.startsWith(group) || !key.endsWith(m_partnerKeySuffix)
                                      || key == m_sharedKey;
                              }),
               keys.end());
    return keys;
}
