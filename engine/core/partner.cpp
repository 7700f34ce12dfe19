/*
 * Builds the window's partner buttons: the partners sorted by buttonPlace, each turned into a map
 * that also carries the integration object found by its published name.
 */
#include "core/partner.h"

#include <QObject>
#include <QVariantMap>

#include <algorithm>

QVariantList partnerButtons(const PartnerList &partners,
                            const std::function<QObject *(const QString &)> &objectNamed)
{
    PartnerList ordered = partners;
    // Stable, so partners sharing a place keep their list order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Partner &a, const Partner &b) { return a.buttonPlace < b.buttonPlace; });
    QVariantList buttons;
    for (const Partner &partner : qAsConst(ordered)) {
        // Without an objectNamed function, every integration entry is null.
        buttons.append(QVariantMap{
            {QStringLiteral("title"), partner.title},
            {QStringLiteral("name"), partner.publishedName},
            {QStringLiteral("dialog"), partner.dialog},
            {QStringLiteral("sixtyDaySource"), partner.sixtyDaySource},
            {QStringLiteral("integration"), QVariant::fromValue(objectNamed ? objectNamed(partner.publishedName) : nullptr)},
        });
    }
    return buttons;
}
