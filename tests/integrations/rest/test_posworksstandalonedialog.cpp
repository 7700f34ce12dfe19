/*
 * Drives the PosWorksStandalone QML dialog through DialogWindow against a live PosWorksStandalone,
 * handed to QML as the context property PosWorksStandaloneApi, and checks both what the dialog
 * shows and what reaches the object. One dialog is opened once in initTestCase and shared, so
 * showsAndApplies sees the folder set there.
 */
#include "rest/posworksstandalone.h"

#include "dialogwindow.h"
#include "tablefred.h"
#include "testenvironment.h"

#include <QTemporaryDir>
#include <QtTest>

// The dialog from the compiled resource tree, bound to a real
// PosWorksStandalone: the switches write at once, Apply stores the trimmed
// folder, Close puts the stored one back.
class TestPosWorksStandaloneDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    TableFred fred;
    QScopedPointer<PosWorksStandalone> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;

private slots:
    void initTestCase()
    {
        api.reset(new PosWorksStandalone(&fred));
        // The folder pathField must show on opening; showsAndApplies compares against this exact
        // text.
        api->setDirectoryPath(QStringLiteral("/srv/stored"));
        window.reset(new DialogWindow(QStringLiteral("PosWorksStandalone.qml"),
                                      {{QStringLiteral("PosWorksStandaloneApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        // The window goes first, so the dialog that was given api.data() is destroyed before the
        // object it refers to.
        window.reset();
        api.reset();
    }

    void showsAndApplies()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("POS Works Standalone Settings"));
        QCOMPARE(window->text("pathField"), QStringLiteral("/srv/stored"));
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled() && api->isActive());
        QObject *invoices = window->child("invoicesSwitch");
        QVERIFY(window->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), invoices->property("checked").toBool());

        // Two leading spaces and one trailing, so the equality with dir.path() after Apply proves
        // the folder is trimmed before it is stored.
        window->setText("pathField", QStringLiteral("  ") + dir.path() + QStringLiteral(" "));
        QVERIFY(window->press("applied"));
        QCOMPARE(api->directoryPath(), dir.path());
        QVERIFY(dialog->property("status").toBool());
        // For a look at the dialog: TAVRIN_SCREENSHOT_DIR=<folder>.
        QVERIFY(window->screenshot(QStringLiteral("posworksstandalone-dialog.png")));

        window->setText("pathField", QStringLiteral("typed, not applied"));
        QVERIFY(window->press("rejected"));
        // Close restores the last applied folder, by now dir.path() and no longer /srv/stored.
        QCOMPARE(window->text("pathField"), dir.path());
    }
};

TAVRIN_TEST_MAIN(TestPosWorksStandaloneDialog)
#include "test_posworksstandalonedialog.moc"
