// The drug and vendor look-ups of Rire VEZ Erudad and their caches. Only
// answers are kept: a record, or the partner's 404 ("no such record"). A
// failed request is never kept, so the next import asks again instead of
// dropping the line or order for a day.
#include "frednxtofficeapi.h"

#include "core/restreply.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <optional>

namespace {

enum class Wanted { Object, Array };

// What a look-up's reply says: the record (empty when the partner has
// none), or nothing when the reply is no answer at all.
std::optional<QJsonObject> answerOf(const RestReply &reply, Wanted wanted)
{
    if (reply.status == 404)
        return QJsonObject();
    if (!reply.ok() || reply.status < 200 || reply.status > 299)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    if (wanted == Wanted::Object)
        return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
    if (!document.isArray())
        return std::nullopt;
    // The first vendor of the answer; none when it is empty.
    return document.array().isEmpty() ? QJsonObject() : document.array().first().toObject();
}

// Why a reply is no answer: its error, or a body that is not the JSON
// expected (an object for a drug, an array for a vendor).
QString failure(const char *lookup, const QString &key, const RestReply &reply, Wanted wanted)
{
    const QString why = !reply.ok() ? reply.reason()
        : QStringLiteral("HTTP %1 without a JSON %2")
              .arg(reply.status)
              .arg(wanted == Wanted::Object ? QStringLiteral("object") : QStringLiteral("array"));
    return QStringLiteral("the %1 look-up of \"%2\" failed: %3").arg(QLatin1String(lookup), key, why);
}

QString removed()
{
    return QStringLiteral("the integration was removed");
}

} // namespace

QCoro::Task<FredNxtOfficeApi::Lookup<QHash<QString, QJsonObject>>>
FredNxtOfficeApi::getDrugsByBarcodes(QList<QString> barcodes)
{
    Lookup<QHash<QString, QJsonObject>> result;
    QHash<QString, QNetworkReply *> pending;
    for (const QString &barcode : barcodes) {
        if (result.value.contains(barcode) || pending.contains(barcode))
            continue;
        const auto cached = drugCache.constFind(barcode);
        if (cached != drugCache.cend() && isFresh(*cached, drugCacheLifetimeMs)) {
            result.value.insert(barcode, cached->object);
        } else if (!isPathSegment(barcode)) {
            warn(QStringLiteral("FredNxtOfficeApi::getDrugsByBarcodes barcode \"%1\" cannot be looked up").arg(barcode));
            result.value.insert(barcode, QJsonObject());
        } else {
            pending.insert(barcode, sendGetRequest(partnerUrl(QStringLiteral("/tpi/v1.2/Drugs/Barcode/"), barcode)));
        }
    }
    // Every request is out before the first answer is awaited.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        auto waiting = outcomeOf(it.value());
        const std::optional<RestReply> answer = co_await waiting;
        if (!answer) {
            result.failure = removed();
            co_return result;
        }
        const std::optional<QJsonObject> drug = answerOf(*answer, Wanted::Object);
        if (!drug) {
            // The others are still awaited, and their answers kept.
            if (result.failure.isEmpty())
                result.failure = failure("drug", it.key(), *answer, Wanted::Object);
            continue;
        }
        drugCache.insert(it.key(), CacheEntry{*drug, now()});
        result.value.insert(it.key(), *drug);
    }
    co_return result;
}

QCoro::Task<FredNxtOfficeApi::Lookup<QJsonObject>> FredNxtOfficeApi::getVendorByCode(QString code)
{
    Lookup<QJsonObject> result;
    const auto cached = vendorCache.constFind(code);
    if (cached != vendorCache.cend() && isFresh(*cached, vendorCacheLifetimeMs)) {
        result.value = cached->object;
        co_return result;
    }
    if (!isPathSegment(code)) {
        warn(QStringLiteral("FredNxtOfficeApi::getVendorByCode supplier code \"%1\" cannot be looked up").arg(code));
        co_return result;
    }
    auto waiting = outcomeOf(sendGetRequest(partnerUrl(QStringLiteral("/tpi/v1.2/Vendors/code/"), code)));
    const std::optional<RestReply> answer = co_await waiting;
    if (!answer) {
        result.failure = removed();
        co_return result;
    }
    const std::optional<QJsonObject> vendor = answerOf(*answer, Wanted::Array);
    if (!vendor) {
        result.failure = failure("vendor", code, *answer, Wanted::Array);
        co_return result;
    }
    vendorCache.insert(code, CacheEntry{*vendor, now()});
    result.value = *vendor;
    co_return result;
}
