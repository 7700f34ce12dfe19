#include "mainwindowtesting.h"
#include "testenvironment.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

// The window of an agent started with "-minimized" (this program's own
// arguments carry it, as the agent's do): nothing of its page exists and
// nothing animates until it is first shown; after that, busy indicators
// exist only while the window is shown.
class TestHiddenWindow : public QObject
{
    Q_OBJECT

private:
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    int countOf(const char *typeName) const { return windowItemsOfType(*window, typeName).size(); }

    int busyIndicators() const { return countOf("BusyIndicator"); }

    void setShown(bool shown)
    {
        if (shown) {
            QVERIFY(QMetaObject::invokeMethod(window.get(), "showFromTray"));
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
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
        window = createMainWindow(engine, &error);
        QVERIFY2(window, qPrintable(error));
    }

    void cleanupTestCase() { window.reset(); }

    // Events are let through (an asynchronous page would load by now, and
    // the old page did), yet no page, no buttons and nothing that animates.
    void startsWithoutPageOrAnimation()
    {
        QCoreApplication::processEvents();
        QTest::qWait(200);
        QVERIFY(!window->isVisible());
        QCOMPARE(countOf("StatusButton"), 0);
        QCOMPARE(busyIndicators(), 0);
        QVERIFY(window->property("startupChecksDone").toBool());
    }

    // An upload reported while there was no page shows once it is made.
    void firstShowMakesThePageWithTheLatestUploadReport()
    {
        window->setProperty("lastUploadReport", QVariantList{1, QStringLiteral("corumclear"), QStringLiteral("script")});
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
        window->setProperty("processingDbVersion", true);
        QTRY_COMPARE(busyIndicators(), 2);
        setShown(false);
        QTRY_COMPARE(busyIndicators(), 0);
        setShown(true);
        QTRY_COMPARE(busyIndicators(), 2);
        window->setProperty("processingDbVersion", false);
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
