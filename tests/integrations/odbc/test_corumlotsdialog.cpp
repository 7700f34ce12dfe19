/*
 * Drives the CorumLots.qml dialog against a LotsApiUnderTest whose database is a SQLite fixture
 * registered as SQL Server, with each statement passed through TSqlRewriter. initTestCase seeds
 * the fixture with one script, gives the api stored values, and only then opens the window so the
 * fields start from those values. QtTest runs the slots in declaration order, and later slots
 * depend on earlier ones: the reject check expects the server applied earlier, and the lock test
 * expects the enabled switch to already be on.
 */
#include "odbc/corumlotsapi.h"

#include "dialogwindow.h"
#include "lotsapitesting.h"
#include "lotsfixture.h"
#include "odbcstandin.h"
#include "odbc/odbcstatement.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// The dialog from the compiled resource tree, bound to a real CorumLotsApi
// whose database is a fixture: what the user types reaches the object, and
// what the object holds comes back into the fields.
class TestCorumLotsDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<LotsFixture> fixture;
    QScopedPointer<LotsApiUnderTest> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        // The rewriter is captured by value because the hook outlives this function's locals.
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        // The database lives in the member temporary directory, so it persists for every slot.
        fixture.reset(new LotsFixture(dir.filePath(QStringLiteral("lots.db"))));
        QVERIFY(fixture->addScript(1));

        api.reset(new LotsApiUnderTest);
        api->setServerName(QStringLiteral("stored-server"));
        api->setDatabaseName(QStringLiteral("stored.db"));
        api->setUsername(QStringLiteral("stored-user"));
        api->setPassword(QStringLiteral("stored-password"));

        // The api is exposed to QML under the name CorumLotsApi as a raw pointer.
        window.reset(new DialogWindow(QStringLiteral("CorumLots.qml"), {{QStringLiteral("CorumLotsApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        // The window is released before the api because its QML still holds that raw pointer.
        window.reset();
        api.reset();
    }

    void showsTheStoredValues()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Corum LOTS Settings"));
        QCOMPARE(window->text("serverField"), QStringLiteral("stored-server"));
        QCOMPARE(window->text("databaseField"), QStringLiteral("stored.db"));
        QCOMPARE(window->text("usernameField"), QStringLiteral("stored-user"));
        QCOMPARE(window->text("passwordField"), QStringLiteral("stored-password"));
        QCOMPARE(window->child("passwordField")->property("echoMode").toInt(), 2); // TextInput.Password
        // For a look at the dialog: TAVRIN_SCREENSHOT_DIR=<folder>.
        QVERIFY(window->screenshot(QStringLiteral("corumlots-dialog.png")));
    }

    void switchesWriteTheFlags()
    {
        // Nothing is toggled first, so this checks only the initial binding from the flag to the
        // switch.
        QVERIFY(api->isPrescriptionsEnabled() == window->child("prescriptionsSwitch")->property("checked").toBool());
        const bool before = api->isInvoicesEnabled();
        QVERIFY(window->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), !before);
        // This expects the api to start disabled, so one toggle enables it.
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
    }

    void applyStartsWithTheFields()
    {
        window->setText("serverField", QStringLiteral("127.0.0.1"));
        window->setText("databaseField", fixture->path());
        window->setText("usernameField", QStringLiteral("lots"));
        window->setText("passwordField", QStringLiteral("typed"));
        QVERIFY(window->press("applied"));
        // Apply completes asynchronously, so the state is polled rather than read at once.
        QTRY_VERIFY(api->isActive());
        QCOMPARE(api->databaseName(), fixture->path());
        QCOMPARE(api->password(), QStringLiteral("typed"));
        QVERIFY(dialog->property("status").toBool());
    }

    void errorShowsAndCloseRestoresTheFields()
    {
        window->setText("databaseField", dir.filePath(QStringLiteral("empty.db")));
        // The fixture is empty, with no scripts, so applying it fails with the AMTData error
        // below.
        LotsFixture empty(dir.filePath(QStringLiteral("empty.db")));
        QVERIFY(window->press("applied"));
        QTRY_VERIFY(!api->isActive());
        QCOMPARE(api->error(), QStringLiteral("AMTData is empty in Corum Lots"));
        QCOMPARE(dialog->property("status").toBool(), false);

        window->setText("serverField", QStringLiteral("typed but not applied"));
        QVERIFY(window->press("rejected"));
        // Rejecting restores the last applied values: the server from the previous slot, and the
        // database path that was applied even though it failed.
        QCOMPARE(window->text("serverField"), QStringLiteral("127.0.0.1"));
        QCOMPARE(window->text("databaseField"), empty.path());
    }

    // Apply while another thread holds the read lock for 3 s, with settings
    // that cannot connect: the dialog says the test waits, then shows the
    // failure; its status is never green.
    void applyWhileAReadHoldsTheLock()
    {
        QVERIFY(api->isEnabled());
        bool everGreen = false;
        // This records whether the api ever became active or the status ever turned green during
        // the apply.
        const QMetaObject::Connection watch = connect(api.data(), &IntegrationApi::activeChanged, this, [&] {
            everGreen = everGreen || api->isActive() || dialog->property("status").toBool();
        });
        window->setText("serverField", QStringLiteral("127.0.0.1"));
        window->setText("databaseField", dir.filePath(QStringLiteral("missing/none.db")));
        QSemaphore held;
        std::thread reader([this, &held] {
            api->connectionLock().lock();
            // The semaphore makes sure the lock is held before apply is invoked.
            held.release();
            QThread::sleep(3);
            api->connectionLock().unlock();
        });
        held.acquire();
        QVERIFY(QMetaObject::invokeMethod(dialog, "applied"));
        // Busy clears while the reader still holds the lock, and the waiting text is shown.
        QTRY_VERIFY(!dialog->property("busy").toBool());
        QCOMPARE(window->text("errorText"), QLatin1String(OdbcIntegration::waitingText));
        QVERIFY(!dialog->property("status").toBool());
        // The 30 s timeout covers the 3 s the lock is held plus the failed open of a file in a
        // missing directory.
        QTRY_VERIFY_WITH_TIMEOUT(window->text("errorText").startsWith(QLatin1String("Database failed to open")), 30000);
        reader.join();
        QVERIFY(!api->isActive());
        QVERIFY(!dialog->property("status").toBool());
        QVERIFY(!everGreen);
        disconnect(watch);
    }
};

TAVRIN_TEST_MAIN(TestCorumLotsDialog)
#include "test_corumlotsdialog.moc"
