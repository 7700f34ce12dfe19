#include "handler/integrationhandler.h"
#include "partnerlist.h"
#include "testenvironment.h"
#include "mainwindowtesting.h"

#include <QFontDatabase>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

// The whole window from the compiled resource tree, with none of the objects
// it binds to (only the partner list's buttons, without their objects): it
// must load, keep the agent running when closed, and reach the debug window
// with F12.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    QQmlEngine engine;
    std::unique_ptr<QObject> agent;
    QQuickWindow *window = nullptr;

    QList<QQuickItem *> itemsOfType(const char *typeName) const { return windowItemsOfType(*window, typeName); }

    // The partners' button titles in the order of their places on the page.
    static QStringList titlesByPlace()
    {
        PartnerList partners = Partners::list();
        std::sort(partners.begin(), partners.end(),
                  [](const Partner &a, const Partner &b) { return a.buttonPlace < b.buttonPlace; });
        QStringList titles;
        for (const Partner &partner : qAsConst(partners))
            titles << partner.title;
        return titles;
    }

    QQuickWindow *debugWindow() const
    {
        const QList<QQuickWindow *> windows = window->findChildren<QQuickWindow *>();
        for (QQuickWindow *w : windows) {
            if (w->title() == QLatin1String("Tavrin EX Debug"))
                return w;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QString error;
        agent = createAgent(engine, &error);
        QVERIFY2(agent, qPrintable(error));
        // Started without "-minimized", the agent shows its window at once.
        window = mainWindowOf(*agent);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The main page loads asynchronously.
        QTRY_COMPARE(itemsOfType("StatusButton").size(), Partners::list().size());
    }

    void cleanupTestCase() { agent.reset(); }

    // The page names the handler's upload stages through its QML type: each
    // stage shown is the handler's value of the same name.
    void analyticsStagesAreTheHandlersValues()
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/AnalyticsPanel.qml")));
        std::unique_ptr<QObject> panel(component.create());
        QVERIFY2(panel, qPrintable(component.errorString()));
        const QVariantMap stages = panel->property("stageNames").toMap();
        const QMetaEnum status = QMetaEnum::fromType<IntegrationHandler::FileTransferStatus>();
        QCOMPARE(stages.size(), 5);
        for (auto it = stages.cbegin(); it != stages.cend(); ++it) {
            const QString name = it.value().toString().remove(QLatin1Char(' '));
            QCOMPARE(it.key().toInt(), status.keyToValue(name.toLatin1().constData()));
        }
        QCOMPARE(panel->property("uploadComplete").toInt(), int(IntegrationHandler::UploadComplete));
    }

    // The debug window's font is served where the agent loads it from; the
    // file is Liberation Sans (Arial's metrics), named and licensed as such.
    void debugFontIsServed()
    {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/arial.ttf"));
        QVERIFY(id >= 0);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("Liberation Sans")});
        QVERIFY(QFile::exists(QStringLiteral(TAVRIN_SOURCE_DIR "/qml/Fonts/LiberationSans-LICENSE.txt")));
    }

    void windowHasItsSizeTitleAndFlags()
    {
        QCOMPARE(window->title(), QStringLiteral("Tavrin Integration"));
        QCOMPARE(window->width(), 720);
        QCOMPARE(window->height(), 640);
        QVERIFY(window->flags() & Qt::Dialog);
        QVERIFY(window->flags() & Qt::WindowCloseButtonHint);
    }

    void partnersWithoutObjectsAreDisabled()
    {
        const QList<QQuickItem *> buttons = itemsOfType("StatusButton");
        for (QQuickItem *button : buttons) {
            QCOMPARE(button->property("status").toString(), QStringLiteral("disabled"));
            QVERIFY(!button->isEnabled());
        }
        QStringList titles;
        for (QQuickItem *button : buttons)
            titles << button->property("text").toString();
        QCOMPARE(titles, titlesByPlace());
    }

    // The calculator's dialog is part of the window, but with no dispensing
    // system active its button is greyed.
    void calculateNowIsGreyedWithoutAnActiveSource()
    {
        QList<QQuickItem *> buttons = itemsOfType("");
        buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                     [](QQuickItem *b) { return b->objectName() != QLatin1String("calculateNowButton"); }),
                      buttons.end());
        QCOMPARE(buttons.size(), 1);
        QQuickItem *button = buttons.first();
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->property("text").toString(), QStringLiteral("Calculate Now"));
    }

    // The polling and analytics dialogs are part of the window: their
    // entries in the settings menu can be chosen.
    void pollingAndAnalyticsEntriesAreActive()
    {
        QStringList enabled;
        const QList<QObject *> objects = window->findChildren<QObject *>();
        for (QObject *object : objects) {
            if (object->inherits("QQuickMenuItem") && object->property("enabled").toBool())
                enabled << object->property("text").toString();
        }
        QVERIFY2(enabled.contains(QStringLiteral("Polling...")), qPrintable(enabled.join(QLatin1Char(','))));
        QVERIFY2(enabled.contains(QStringLiteral("Data Analytics...")), qPrintable(enabled.join(QLatin1Char(','))));
    }

    void f12TogglesTheDebugWindow()
    {
        QQuickWindow *debug = debugWindow();
        QVERIFY(debug);
        QVERIFY(!debug->isVisible());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F12);
        QTRY_VERIFY(debug->isVisible());
        QCOMPARE(debug->size(), QSize(720, 600));
        QTest::keyClick(debug, Qt::Key_F12);
        QTRY_VERIFY(!debug->isVisible());
    }

    void closingHidesAndKeepsRunning()
    {
        QSignalSpy quit(&engine, &QQmlEngine::quit);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->close();
        QTRY_VERIFY(!window->isVisible());
        QTest::qWait(100);
        QCOMPARE(quit.count(), 0);

        // Closing the debug window only hides it too.
        QQuickWindow *debug = debugWindow();
        debug->show();
        debug->close();
        QTRY_VERIFY(!debug->isVisible());
        QCOMPARE(quit.count(), 0);
    }

    void exitQuits()
    {
        QSignalSpy quit(&engine, &QQmlEngine::quit);
        QVERIFY(QMetaObject::invokeMethod(window, "exitAgent"));
        QTRY_COMPARE(quit.count(), 1);
    }
};

TAVRIN_TEST_MAIN(TestMainWindow)

#include "test_main_window.moc"
