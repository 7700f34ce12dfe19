#include "odbc/fredapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/odbcstatement.h"

#include "dialogwindow.h"
#include "fredofficefixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

// The dialog from the compiled resource tree, bound to a real FredOfficeApi
// on a fixture and to Fred Dispense, whose state its "FRED:" icon shows.
class TestFredOfficeDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<FredOfficeFixture> office;
    QScopedPointer<FredApi> fred;
    QScopedPointer<FredOfficeApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;

private slots:
    void initTestCase()
    {
        // Registration comes before anything below is built, and the QVERIFY stops the whole run
        // if the driver cannot be registered.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        const TSqlRewriter rewriter;
        // The lambda captures the rewriter by value, so the rewrite hook stays valid after this
        // local goes out of scope at the end of initTestCase.
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        office.reset(new FredOfficeFixture(dir.filePath(QStringLiteral("office.db"))));
        // The single seeded line gives applyStartsWithTheFields a database on which the api can
        // become active, whereas the empty fixture in the last test cannot.
        QVERIFY(office->addLine(1, QDateTime(QDate(2024, 3, 5), QTime(10, 0))));

        fred.reset(new FredApi);
        api.reset(new FredOfficeApi(fred.data()));
        // These values are set before the window exists, and showsTheStoredValuesAndFred expects
        // the fields to show exactly them when the dialog opens.
        api->setServerName(QStringLiteral("stored-server"));
        api->setDatabaseName(QStringLiteral("stored.db"));
        api->setUsername(QStringLiteral("stored-user"));
        api->setPassword(QStringLiteral("stored-password"));
        // The map keys are the names the QML sees. Each value is a raw pointer to an object owned
        // by this class, so the window must not outlive them.
        window.reset(new DialogWindow(QStringLiteral("FredOffice.qml"),
                                      {{QStringLiteral("FredOfficeApi"), api.data()}, {QStringLiteral("FredApi"), fred.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        // Teardown runs in reverse order of construction, because the window holds pointers to api
        // and fred, and api was built from fred.
        window.reset();
        api.reset();
        fred.reset();
    }

    void showsTheStoredValuesAndFred()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Fred Office Settings"));
        QCOMPARE(window->text("serverField"), QStringLiteral("stored-server"));
        QCOMPARE(window->text("databaseField"), QStringLiteral("stored.db"));
        QCOMPARE(window->text("usernameField"), QStringLiteral("stored-user"));
        QCOMPARE(window->text("passwordField"), QStringLiteral("stored-password"));
        QCOMPARE(window->child("passwordField")->property("echoMode").toInt(), 2); // TextInput.Password
        // The icon follows fred: it is off while fred is neither enabled nor active and on once
        // both are set, and fred stays active for the later tests.
        QVERIFY(!window->child("fredIcon")->property("status").toBool());
        fred->setEnabled(true);
        fred->setActive(true);
        QVERIFY(window->child("fredIcon")->property("status").toBool());
        // child returns nullptr for a name that does not exist, so this asserts the dialog has no
        // such switch.
        QVERIFY(window->child("prescriptionsSwitch") == nullptr);
    }

    void applyStartsWithTheFields()
    {
        // userToggles reports whether the toggle took, and turning on the switch must reach the
        // api's enabled state.
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
        window->setText("serverField", QStringLiteral("127.0.0.1"));
        window->setText("databaseField", office->path());
        window->setText("usernameField", QStringLiteral("office"));
        window->setText("passwordField", QStringLiteral("typed"));
        QVERIFY(window->press("applied"));
        // Applying connects asynchronously, so the state is polled rather than read once.
        QTRY_VERIFY(api->isActive());
        QCOMPARE(api->databaseName(), office->path());
        QVERIFY(dialog->property("status").toBool());
        // For a look at the dialog: TAVRIN_SCREENSHOT_DIR=<folder>.
        QVERIFY(window->screenshot(QStringLiteral("fredoffice-dialog.png")));
    }

    void errorShowsAndCloseRestoresTheFields()
    {
        FredOfficeFixture empty(dir.filePath(QStringLiteral("empty.db")));
        window->setText("databaseField", empty.path());
        QVERIFY(window->press("applied"));
        // A fixture with no lines leaves the api inactive after apply and fills errorText.
        QTRY_VERIFY(!api->isActive());
        QCOMPARE(window->text("errorText"), QStringLiteral("Drugs have not imported from FRED Dispense"));
        window->setText("serverField", QStringLiteral("typed but not applied"));
        // Rejecting with an unapplied edit must bring back the server applied in the previous
        // test, not the value stored in initTestCase.
        QVERIFY(window->press("rejected"));
        QCOMPARE(window->text("serverField"), QStringLiteral("127.0.0.1"));
    }
};

TAVRIN_TEST_MAIN(TestFredOfficeDialog)
#include "test_fredofficedialog.moc"
