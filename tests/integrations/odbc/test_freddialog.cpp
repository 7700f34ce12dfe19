/*
 * Loads Fred.qml with a real FredApi exposed to it as "FredApi", and drives it by keystrokes, the
 * folder chooser and the Apply button. The tests run in order on one shared window and api.
 * typingWritesThePath and browseStartsAtHomeAndWritesTheChoice leave the path at the fixture
 * folder, and applyActivatesWhenEnabled relies on that path. initTestCase swaps PowerShell for a
 * slow script and forces the system gate open; cleanupTestCase restores both.
 */
#include "odbc/foxprodrivercheck.h"
#include "odbc/fredapi.h"

#include "dialogwindow.h"
#include "fredfixture.h"
#include "testenvironment.h"

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// The dialog from the compiled resource tree, bound to a real FredApi on a
// fixture directory: what the user types reaches the object at every
// keystroke, and the driver check runs behind the busy cover.
class TestFredDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<FredFixture> fred;
    QScopedPointer<FredApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;
    QString driverScript;
    QScopedPointer<QSignalSpy> busyChanges;

private slots:
    void initTestCase()
    {
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY(fred->isValid());
        // PowerShell stands in as a script that answers after a while.
        driverScript = dir.filePath(QStringLiteral("powershell.sh"));
        QFile script(driverScript);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The answer names the driver with "32-bit", so the driver icon should end up set.
        script.write("#!/bin/sh\nsleep 0.5\necho 'Microsoft Visual FoxPro Driver 32-bit'\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        FoxProDriverCheck::setSystemGateForTesting([] { return true; });
        // No arguments; the check keeps its default time-out.
        FoxProDriverCheck::setProgramForTesting(driverScript, {});

        api.reset(new FredApi);
        // A path that does not exist, so the path icon starts unset.
        api->setPath(dir.filePath(QStringLiteral("nowhere")));

        window.reset(new DialogWindow(QStringLiteral("Fred.qml"), {{QStringLiteral("FredApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        // The QML dialog's type is not known in C++, so the signal is named by string; the spy is
        // attached before opening so the first cover is counted.
        busyChanges.reset(new QSignalSpy(dialog, SIGNAL(busyChanged())));
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        // The window goes first, while the api it binds to still exists.
        window.reset();
        api.reset();
        FoxProDriverCheck::setSystemGateForTesting({});
        FoxProDriverCheck::setProgramForTesting(QString(), {});
    }

    // The check blocks for a while: the cover is up first, then the icon.
    void driverCheckRunsBehindTheCover()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Fred Dispense Settings"));
        // Two changes, up then down; 10 s leaves room for the half-second script and process
        // start.
        QTRY_COMPARE_WITH_TIMEOUT(busyChanges->count(), 2, 10000); // covered, then uncovered
        QVERIFY(!dialog->property("busy").toBool());
        QVERIFY(window->child("driverIcon")->property("status").toBool());
        // The content width, the width less both paddings, must be 440.
        QCOMPARE(dialog->property("width").toInt() - dialog->property("leftPadding").toInt()
                     - dialog->property("rightPadding").toInt(),
                 440);
    }

    void typingWritesThePath()
    {
        QObject *field = window->child("pathField");
        QCOMPARE(field->property("text").toString(), dir.filePath(QStringLiteral("nowhere")));
        QVERIFY(!window->child("pathIcon")->property("status").toBool());
        auto *item = qobject_cast<QQuickItem *>(field);
        item->forceActiveFocus();
        // Selecting all makes the first keystroke replace the old path.
        QVERIFY(QMetaObject::invokeMethod(field, "selectAll"));
        for (const QChar c : fred->folder())
            QTest::keyClick(item->window(), c.toLatin1());
        QCOMPARE(api->path(), fred->folder());
        QVERIFY(window->child("pathIcon")->property("status").toBool());
        QTest::keyClick(item->window(), Qt::Key_Backspace);
        // One Backspace drops the last character, and the path becomes invalid at once.
        QCOMPARE(api->path(), fred->folder().chopped(1));
        QVERIFY(!window->child("pathIcon")->property("status").toBool());
        QTest::keyClick(item->window(), fred->folder().back().toLatin1());
        QVERIFY(api->isPathValid());
    }

    void browseStartsAtHomeAndWritesTheChoice()
    {
        QObject *chooser = window->child("folderChooser");
        QVERIFY(chooser);
        QCOMPARE(chooser->property("title").toString(), QStringLiteral("Choose your FRED Application Directory"));
        // The chooser opens at the home folder.
        QCOMPARE(chooser->property("folder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
        chooser->setProperty("folder", QUrl::fromLocalFile(fred->folder()));
        // Emitting accepted stands in for the user confirming the chosen folder.
        QVERIFY(QMetaObject::invokeMethod(chooser, "accepted"));
        QCOMPARE(api->path(), fred->folder());
        QCOMPARE(window->child("pathField")->property("text").toString(), fred->folder());
    }

    void applyActivatesWhenEnabled()
    {
        QVERIFY(window->press("applied"));
        QVERIFY(!api->isActive()); // disabled: Apply tests nothing
        // The switch is flipped as a user would, which must reach the api.
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
        QVERIFY(window->press("applied"));
        // Polled, since activation after Apply may not be immediate.
        QTRY_VERIFY(api->isActive());
        QVERIFY(dialog->property("status").toBool());
        // For a look at the dialog: TAVRIN_SCREENSHOT_DIR=<folder>.
        QVERIFY(window->screenshot(QStringLiteral("fred-dialog.png")));
    }
};

TAVRIN_TEST_MAIN(TestFredDialog)
#include "test_freddialog.moc"
