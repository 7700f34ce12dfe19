#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class IntegrationApi;
class QObject;

// One line of the partner list (integrations/partnerlist.cpp): how the
// handler makes a partner, the name the window knows it by, and its button.
// The engine knows partners only through these lines; it includes no
// partner's header.
struct Partner
{
    // Makes the partner as a child of parent. earlier holds the partners
    // made before it, in list order, for one that uses another's services
    // (Fred Office uses Fred Dispense's drug-code lookups). Empty while the
    // partner is not part of the program: its button is still shown.
    using Make = std::function<IntegrationApi *(QObject *parent, const QList<IntegrationApi *> &earlier)>;
    Make make;
    // The context property the object is published under ("CorumLotsApi").
    QString publishedName;
    // The main page's button text and the dialog in qml/Dialogs it opens.
    QString title;
    QString dialog;
    // The button's place on the main page, from 1 (the handler's order is
    // the list's own).
    int buttonPlace = 0;
    // Whether the 60-day calculator reads this partner's scripts, so that an
    // active one makes the calculator ready.
    bool sixtyDaySource = false;
};

using PartnerList = QList<Partner>;

// The window's list of partner buttons in page order: one map per partner
// with "title", "name" (published name), "dialog", "sixtyDaySource" and
// "integration" (objectNamed(published name), null when not made).
QVariantList partnerButtons(const PartnerList &partners,
                            const std::function<QObject *(const QString &)> &objectNamed);
