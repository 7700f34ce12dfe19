#include "odbc/odbcstatement.h"
#include "odbc/posworksapi.h"

#include "dialogwindow.h"
#include "odbcstandin.h"
#include "posworksfixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// "POS Works Settings" from the compiled resource tree, bound to a real
// PosWorksApi whose instance is a fixture in the working folder: the user
// names the machine, trimmed, and the switches write their flags at once.
class TestPosWorksDialog : public QObject
{
    Q_OBJECT

private:
    // Made the current folder in initTestCase before the fixture and the api exist, so both use it
    // as their working folder.
    QTemporaryDir dir;
    QScopedPointer<PosWorksFixture> fixture;
    QScopedPointer<PosWorksApi> api;
    // The dialog keeps a raw pointer to api, so it must be gone before api is; cleanupTestCase
    // resets it first.
    QScopedPointer<DialogWindow> dialog;

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        const TSqlRewriter rewriter({}, QStringLiteral("Integrations"));
        // From here on, each OdbcStatement passes its SQL through this rewriter before preparing
        // it. The lambda captures the rewriter by value, so it outlives this scope.
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        QVERIFY(QDir::setCurrent(dir.path()));
        fixture.reset(new PosWorksFixture(dir.path()));
        QVERIFY(fixture->addHallScript(1));

        api.reset(new PosWorksApi);
        // Stored before the dialog opens, so showsTheServerOnly can check that the field's first
        // text comes from the api.
        api->setServerName(QStringLiteral("stored-server"));
        // The QML file sees the api under the context name PosWorksApi.
        dialog.reset(new DialogWindow(QStringLiteral("PosWorks.qml"), {{QStringLiteral("PosWorksApi"), api.data()}}));
        QVERIFY(dialog->open());
    }

    void cleanupTestCase()
    {
        // Dialog first, since it still refers to api.data().
        dialog.reset();
        api.reset();
    }

    void showsTheServerOnly()
    {
        QCOMPARE(dialog->dialog()->property("heading").toString(), QStringLiteral("POS Works Settings"));
        QCOMPARE(dialog->text("serverField"), QStringLiteral("stored-server"));
        // Each of these names must resolve to no child; on failure the offending name is printed.
        for (const char *none : {"databaseField", "usernameField", "passwordField", "errorText"})
            QVERIFY2(!dialog->child(none), none);
    }

    void switchesWriteTheFlagsAtOnce()
    {
        const bool invoices = api->isInvoicesEnabled();
        // The flag changes straight away, without pressing apply.
        QVERIFY(dialog->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), !invoices);
        // Toggled a second time so the invoices flag ends as it started and later slots see it
        // unchanged.
        QVERIFY(dialog->userToggles("invoicesSwitch"));
        // Enabled is toggled once and left on, which applyTrimsAndTests needs for its connection
        // test.
        QVERIFY(dialog->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
        QVERIFY(!api->isActive()); // turning it on tests nothing
    }

    // Apply trims the name, stores it and tests the enabled integration.
    void applyTrimsAndTests()
    {
        // Blanks on both sides: apply must strip them before storing and write the stripped text
        // back into the field.
        dialog->setText("serverField", QStringLiteral("  PC1  "));
        QVERIFY(dialog->press("applied"));
        QCOMPARE(api->serverName(), QStringLiteral("PC1"));
        QCOMPARE(dialog->text("serverField"), QStringLiteral("PC1"));
        QVERIFY(api->isActive());
        // The dialog's status property reports the successful test.
        QVERIFY(dialog->dialog()->property("status").toBool());
        QVERIFY(dialog->screenshot(QStringLiteral("posworks-dialog.png")));
    }

    void closeDropsWhatWasNotApplied()
    {
        dialog->setText("serverField", QStringLiteral("typed but not applied"));
        // Close discards the edit, so the field falls back to the last applied name, PC1 from
        // applyTrimsAndTests.
        QVERIFY(dialog->press("rejected"));
        QCOMPARE(dialog->text("serverField"), QStringLiteral("PC1"));
        // Switched off again so the integration is not left enabled.
        api->setEnabled(false);
    }
};

TAVRIN_TEST_MAIN(TestPosWorksDialog)
#include "test_posworksdialog.moc"
