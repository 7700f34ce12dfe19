#include "core/integrationapi.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "partnerlist.h"

#include "testenvironment.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

// The one partner list: the handler's fixed order, the window's buttons in
// the page's order, and what the handler makes of it.
class TestPartnerList : public QObject
{
    Q_OBJECT

    static QStringList publishedNames(const PartnerList &partners)
    {
        QStringList names;
        for (const Partner &partner : partners)
            names << partner.publishedName;
        return names;
    }

private slots:
    void initTestCase() { new Logger(false, this); }

    void linesFollowTheHandlersOrder()
    {
        QCOMPARE(publishedNames(Partners::list()),
                 (QStringList{"CorumClearApi", "CorumLotsApi", "FredApi", "FredNxtApi", "FredOfficeApi",
                              "MinfosApi", "PosWorksApi", "RxOneApi", "FredNxtOfficeApi", "ZApi",
                              "PosWorksStandaloneApi", "CompoundDirectApi"}));
    }

    void buttonsFollowThePagesOrder()
    {
        const QVariantList buttons = partnerButtons(Partners::list(), {});
        QStringList titles, dialogs, sixtyDay;
        for (const QVariant &button : buttons) {
            const QVariantMap map = button.toMap();
            titles << map.value(QStringLiteral("title")).toString();
            dialogs << map.value(QStringLiteral("dialog")).toString();
            if (map.value(QStringLiteral("sixtyDaySource")).toBool())
                sixtyDay << map.value(QStringLiteral("name")).toString();
            QVERIFY(!map.value(QStringLiteral("integration")).value<QObject *>());
        }
        QCOMPARE(titles, (QStringList{"Corum Clear", "Corum LOTS", "Fred Dispense", "Dora Varezore Duvu",
                                      "Fred Office", "Rire VEZ Erudad", "Minfos", "POS Works",
                                      "POS Works Standalone", "RxOne", "Z Software", "Compound Direct"}));
        QCOMPARE(dialogs.removeDuplicates(), 0);
        QCOMPARE(sixtyDay, (QStringList{"CorumClearApi", "CorumLotsApi", "FredApi", "FredNxtApi", "MinfosApi",
                                        "PosWorksApi", "RxOneApi", "ZApi"}));
    }

    // Every partner that is part of the program is made once, kept by its
    // name and published under its line's name; the others only have buttons.
    void theHandlerMakesAndPublishesEveryMadePartner()
    {
        QQmlEngine engine;
        IntegrationHandler handler(nullptr, &engine, Partners::list());
        const PartnerList partners = Partners::list();
        int made = 0;
        for (const Partner &partner : partners) {
            QObject *published = engine.rootContext()->contextProperty(partner.publishedName).value<QObject *>();
            QCOMPARE(!!published, !!partner.make);
            if (!published)
                continue;
            ++made;
            auto *integration = qobject_cast<IntegrationApi *>(published);
            QVERIFY(integration);
            QCOMPARE(handler.integrations().value(integration->dispensingName()).data(), integration);
            QCOMPARE(integration->parent(), &handler);
        }
        // Besides them the handler makes the exporter, which is no partner.
        QCOMPARE(handler.integrations().size(), made + 1);
        QVERIFY(handler.integrations().contains(QStringLiteral("tavrinex")));
        QVERIFY(made >= 2);
    }

    // The engine reaches no partner of its own: without a list it makes
    // none, only its own exporter.
    void aHandlerWithoutAListMakesNoPartner()
    {
        IntegrationHandler handler(nullptr, nullptr);
        QCOMPARE(handler.integrations().keys(), QStringList{QStringLiteral("tavrinex")});
        QCOMPARE(handler.findChildren<IntegrationApi *>().size(), 1);
    }
};

TAVRIN_TEST_MAIN(TestPartnerList)
#include "test_partnerlist.moc"
