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
        api->setDirectoryPath(QStringLiteral("/srv/stored"));
        window.reset(new DialogWindow(QStringLiteral("PosWorksStandalone.qml"),
                                      {{QStringLiteral("PosWorksStandaloneApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        window.reset();
        api.reset();
    }

    void showsAndApplies()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("POS Works Standalone Settings"));
        QCOMPARE(window->child("pathField")->property("text").toString(), QStringLiteral("/srv/stored"));
        QObject *enabled = window->child("enabledSwitch");
        QVERIFY(QMetaObject::invokeMethod(enabled, "toggle") && QMetaObject::invokeMethod(enabled, "toggled"));
        QVERIFY(api->isEnabled() && api->isActive());
        QObject *invoices = window->child("invoicesSwitch");
        QVERIFY(QMetaObject::invokeMethod(invoices, "toggle") && QMetaObject::invokeMethod(invoices, "toggled"));
        QCOMPARE(api->isInvoicesEnabled(), invoices->property("checked").toBool());

        window->child("pathField")->setProperty("text", QStringLiteral("  ") + dir.path() + QStringLiteral(" "));
        QVERIFY(QMetaObject::invokeMethod(dialog, "applied"));
        QCOMPARE(api->directoryPath(), dir.path());
        QVERIFY(dialog->property("status").toBool());
        // For a look at the dialog: TAVRIN_SCREENSHOT_DIR=<folder>.
        QVERIFY(window->screenshot(QStringLiteral("posworksstandalone-dialog.png")));

        window->child("pathField")->setProperty("text", QStringLiteral("typed, not applied"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "rejected"));
        QCOMPARE(window->child("pathField")->property("text").toString(), dir.path());
    }
};

TAVRIN_TEST_MAIN(TestPosWorksStandaloneDialog)
#include "test_posworksstandalonedialog.moc"
