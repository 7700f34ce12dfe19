/*
 * Tests the RxOne settings dialog loaded from QML against a live RxOneApi whose database is a
 * SQLite fixture, reached through the SQLite ODBC driver registered under the SQL Server driver's
 * name. One dialog, one api and one fixture are made in initTestCase and shared by every case. The
 * cases run in declaration order and each relies on what the one before left behind:
 * closeDropsWhatWasNotApplied expects the username and database that applyAsTypedAndShowTheReason
 * applied.
 */
#include "odbc/odbcstatement.h"
#include "odbc/rxoneapi.h"

#include "dialogwindow.h"
#include "odbcstandin.h"
#include "rxonefixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

// "RxOne Settings" from the compiled resource tree, bound to a real RxOneApi
// whose server is a fixture: what the user types reaches the object as
// typed, and a failed test shows its reason in red.
class TestRxOneDialog : public QObject
{
    Q_OBJECT

private:
    // Holds both fixture database files; QTemporaryDir deletes the folder when the test object is
    // destroyed.
    QTemporaryDir dir;
    QScopedPointer<RxOneFixture> fixture;
    QScopedPointer<RxOneApi> api;
    QScopedPointer<DialogWindow> dialog;

private slots:
    void initTestCase()
    {
        // The driver is registered before any RxOneApi exists, so the api's first connection can
        // already find it.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        const TSqlRewriter rewriter({QStringLiteral("PPROSQL"), QStringLiteral("dbo"), QStringLiteral("OZRxOneDrug")});
        // Installed before the api is made, so every statement the api sends passes through the
        // rewriter.
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        fixture.reset(new RxOneFixture(dir.filePath(QStringLiteral("rxone.db"))));
        // The fixture seeded here is the database the second apply succeeds against; the empty one
        // made in that case is the one that fails.
        QVERIFY(fixture->addScript(1));

        // These stored values are what showsTheStoredValues expects to find in the fields.
        api.reset(new RxOneApi);
        api->setServerName(QStringLiteral("stored-server"));
        api->setDatabaseName(QStringLiteral("PPROSQL"));
        api->setUsername(QStringLiteral("stored-user"));
        api->setPassword(QStringLiteral("stored-password"));
        // The dialog keeps api.data() as a raw pointer under the name RxOneApi, so the api must
        // outlive the dialog.
        dialog.reset(new DialogWindow(QStringLiteral("RxOne.qml"), {{QStringLiteral("RxOneApi"), api.data()}}));
        QVERIFY(dialog->open());
    }

    void cleanupTestCase()
    {
        // The dialog goes first because it still points at the api.
        dialog.reset();
        api.reset();
    }

    void showsTheStoredValues()
    {
        QCOMPARE(dialog->dialog()->property("heading").toString(), QStringLiteral("RxOne Settings"));
        QCOMPARE(dialog->text("serverField"), QStringLiteral("stored-server"));
        QCOMPARE(dialog->text("databaseField"), QStringLiteral("PPROSQL"));
        QCOMPARE(dialog->text("usernameField"), QStringLiteral("stored-user"));
        QCOMPARE(dialog->text("passwordField"), QStringLiteral("stored-password"));
        QCOMPARE(dialog->child("passwordField")->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(!dialog->child("errorText")->property("visible").toBool());
    }

    void switchesWriteTheFlagsAtOnce()
    {
        // Compared with the value read beforehand, because the switch flips the flag whatever it
        // started as.
        const bool prescriptions = api->isPrescriptionsEnabled();
        QVERIFY(dialog->userToggles("prescriptionsSwitch"));
        QCOMPARE(api->isPrescriptionsEnabled(), !prescriptions);
        QVERIFY(dialog->userToggles("enabledSwitch"));
        // Asserting true here means the integration started disabled; apply only tests the
        // connection while it is enabled.
        QVERIFY(api->isEnabled());
    }

    // Apply takes the fields as typed, blanks included, and tests the
    // enabled integration: an empty TPP table fails, in red.
    void applyAsTypedAndShowTheReason()
    {
        RxOneFixture empty(dir.filePath(QStringLiteral("empty.db")));
        // The spaces are kept on purpose: the check after apply proves the server name is stored
        // untrimmed.
        dialog->setText("serverField", QStringLiteral("  127.0.0.1  "));
        dialog->setText("databaseField", empty.path());
        dialog->setText("usernameField", QStringLiteral("rxone"));
        dialog->setText("passwordField", QStringLiteral("typed"));
        QVERIFY(dialog->press("applied"));
        QCOMPARE(api->serverName(), QStringLiteral("  127.0.0.1  "));
        QCOMPARE(api->password(), QStringLiteral("typed"));
        // Inactive because the empty fixture's TPP table has no rows.
        QVERIFY(!api->isActive());
        QCOMPARE(dialog->child("errorText")->property("text").toString(), QStringLiteral("TPP is empty in RxOne"));
        QVERIFY(dialog->child("errorText")->property("visible").toBool());
        QCOMPARE(dialog->dialog()->property("status").toBool(), false);
        QVERIFY(dialog->screenshot(QStringLiteral("rxone-dialog-error.png")));

        // Only the database changes; the server, username and password stay as typed above.
        dialog->setText("databaseField", fixture->path());
        QVERIFY(dialog->press("applied"));
        QVERIFY(api->isActive());
        QVERIFY(!dialog->child("errorText")->property("visible").toBool());
        QVERIFY(dialog->dialog()->property("status").toBool());
    }

    void closeDropsWhatWasNotApplied()
    {
        dialog->setText("usernameField", QStringLiteral("typed but not applied"));
        // Rejecting resets the fields to the api's current values, which are the last applied
        // ones, "rxone" from the previous case.
        QVERIFY(dialog->press("rejected"));
        QCOMPARE(dialog->text("usernameField"), QStringLiteral("rxone"));
        QCOMPARE(dialog->text("databaseField"), fixture->path());
        api->setEnabled(false);
    }
};

TAVRIN_TEST_MAIN(TestRxOneDialog)
#include "test_rxonedialog.moc"
