#include "mainwindowtesting.h"
#include "testenvironment.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

// An agent started with "-minimized" (this program's own arguments carry
// it, as the agent's do): it has no window at all, so no page, nothing that
// animates and no graphics driver, until the window is first shown; after
// that, busy indicators exist only while the window is shown.
class TestHiddenWindow : public QObject
{
    Q_OBJECT

private:
    QQmlEngine engine;
    std::unique_ptr<QObject> agent;
    QQuickWindow *window = nullptr;

    int countOf(const char *typeName) const { return windowItemsOfType(*window, typeName).size(); }

    int busyIndicators() const { return countOf("BusyIndicator"); }

    void setShown(bool shown)
    {
        if (shown) {
            QVERIFY(QMetaObject::invokeMethod(agent.get(), "showFromTray"));
            // Made once, on the first show.
            QQuickWindow *made = mainWindowOf(*agent);
            QVERIFY(made);
            QVERIFY(!window || made == window);
            window = made;
            QVERIFY(QTest::qWaitForWindowExposed(window));
        } else {
            window->close();
            QTRY_VERIFY(!window->isVisible());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QCoreApplication::arguments().contains(QStringLiteral("-minimized")));
        QString error;
        agent = createAgent(engine, &error);
        QVERIFY2(agent, qPrintable(error));
    }

    void cleanupTestCase() { agent.reset(); }

    // Events are let through (an asynchronous page would load by now, and
    // the old page did), yet no window exists: the start-up checks ran
    // without it.
    void startsWithoutAWindow()
    {
        QCoreApplication::processEvents();
        QTest::qWait(200);
        QVERIFY(!mainWindowOf(*agent));
        const QWindowList windows = QGuiApplication::allWindows();
        for (const QWindow *w : windows)
            QVERIFY2(!w->inherits("QQuickWindow"), w->metaObject()->className());
        QVERIFY(agent->property("startupChecksDone").toBool());
    }

    // An upload reported while there was no page shows once it is made.
    void firstShowMakesThePageWithTheLatestUploadReport()
    {
        agent->setProperty("lastUploadReport", QVariantList{1, QStringLiteral("corumclear"), QStringLiteral("script")});
        setShown(true);
        QTRY_COMPARE(countOf("StatusButton"), 12);
        const QList<QQuickItem *> panels = windowItemsOfType(*window, "AnalyticsPanel");
        QCOMPARE(panels.size(), 1);
        QVERIFY(panels.first()->isVisible());
        QCOMPARE(panels.first()->property("line").toString(),
                 QStringLiteral("Analytics Data upload:- corumclear - script:Extraction Processing"));
    }

    // The database handshake's two indicators (its cover and its row) run
    // while the window is shown, and are gone while it is in the tray.
    void busyIndicatorsExistOnlyWhileShown()
    {
        QCOMPARE(busyIndicators(), 0);
        agent->setProperty("processingDbVersion", true);
        QTRY_COMPARE(busyIndicators(), 2);
        setShown(false);
        QTRY_COMPARE(busyIndicators(), 0);
        setShown(true);
        QTRY_COMPARE(busyIndicators(), 2);
        agent->setProperty("processingDbVersion", false);
        QTRY_COMPARE(busyIndicators(), 0);
        setShown(false);
        // The page stays once made.
        QCOMPARE(countOf("StatusButton"), 12);
    }

    // The indeterminate upload bar sweeps only on a shown window.
    void uploadBarSweepsOnlyWhileShown()
    {
        const QList<QQuickItem *> panels = windowItemsOfType(*window, "AnalyticsPanel");
        QCOMPARE(panels.size(), 1);
        QList<QQuickItem *> bars;
        collectItems(panels.first(), "ProgressBar", bars);
        QCOMPARE(bars.size(), 1);
        QQuickItem *uploadBar = bars.first();
        QVERIFY(!uploadBar->property("indeterminate").toBool());
        setShown(true);
        QTRY_VERIFY(uploadBar->property("indeterminate").toBool());
        setShown(false);
        QTRY_VERIFY(!uploadBar->property("indeterminate").toBool());
    }
};

// The agent's "-minimized" goes to the application's arguments, where the
// window reads it, and not to the test runner, which would refuse it.
int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QVector<char *> agentArguments(argv, argv + argc);
    char minimized[] = "-minimized";
    agentArguments.append(minimized);
    int agentCount = agentArguments.size();
    agentArguments.append(nullptr);
    QApplication app(agentCount, agentArguments.data());
    TestEnvironment::setAgentIdentity();
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestHiddenWindow tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_hidden_window.moc"
