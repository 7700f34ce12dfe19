/*
 * Drives the Fred NXT settings dialog through a DialogWindow that is given a live FredNxtApi, and
 * checks the api and the fields after each user action. initTestCase stores both keys in settings
 * before the api loads them, so the dialog opens showing known values. Qt Test runs the private
 * slots in declaration order, and later slots depend on earlier ones. The switch test leaves the
 * api disabled. cancelRestoresTheFields expects exactly the keys that applyWritesBothKeys left
 * behind.
 */
#include "frednxt/frednxtapi.h"

#include "dialogwindow.h"
#include "log/logger.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QQuickItem>
#include <QScopedPointer>
#include <QSettings>
#include <QtTest>

// The Fred NXT dialog from the compiled resource tree, bound to a real
// FredNxtApi: what it shows, what Apply writes (nothing for an empty field),
// and what Cancel puts back.
class TestFredNxtDialog : public QObject
{
    Q_OBJECT

private:
    // The dialog is bound to this api. It must outlive the window, which is why cleanup destroys
    // the window first.
    QScopedPointer<FredNxtApi> api;
    QScopedPointer<DialogWindow> window;
    // Not owned. It is taken from the window and stays valid only while the window exists.
    QObject *dialog = nullptr;


    // The texts of the dialog's labels, in the order of the items.
    QStringList labels()
    {
        QStringList found;
        // Items are found by property, not by type. A QML item without a "text" property yields an
        // empty string and is skipped because it has no colon.
        for (QQuickItem *item : dialog->findChildren<QQuickItem *>()) {
            const QString label = item->property("text").toString();
            // A colon-ending text with an "echoMode" property would be an input field, not a
            // label, so it is skipped. This keeps both key fields out of the list even when a key
            // ends with ':'.
            if (label.endsWith(QLatin1Char(':')) && !item->property("echoMode").isValid())
                found << label;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        // Parenting the logger to the test object ties its lifetime to the whole run.
        new Logger(false, this);
        {
            // The inner scope destroys the QSettings before loadSettings. This flushes both values
            // so the api reads them back.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(QLatin1String(FredNxtApi::sixtyDayKeyKey), "stored-sixty");
            settings->setValue(QLatin1String(FredNxtApi::tavrinProKeyKey), "stored-pro");
        }
        api.reset(new FredNxtApi);
        api->loadSettings();
        // The map exposes the api to the QML file under the name "FredNxtApi".
        window.reset(new DialogWindow(QStringLiteral("FredNxt.qml"), {{QStringLiteral("FredNxtApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        // Opening here means every slot works on one shared, already shown dialog.
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        // Reset order matters: the window holds a raw pointer to the api.
        window.reset();
        api.reset();
    }

    void showsTheStoredValues()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Dora Varezore Duvu Settings"));
        QVERIFY(dialog->property("showStatus").toBool());
        // The status starts off because nothing has enabled the integration yet.
        QVERIFY(!dialog->property("status").toBool());
        // Only three labels are expected. The two key inputs carry echoMode, so they are filtered
        // out.
        QCOMPARE(labels(), (QStringList{"Enabled:", "Fred Access Key(Sixty day dispensing):", "Fred Access Key(Tavrin Pro):"}));
        QCOMPARE(window->text("sixtyDayKeyField"), QStringLiteral("stored-sixty"));
        QCOMPARE(window->text("tavrinProKeyField"), QStringLiteral("stored-pro"));
        // Secrets: both fields show dots.
        QCOMPARE(window->child("sixtyDayKeyField")->property("echoMode").toInt(), 2);   // TextInput.Password
        QCOMPARE(window->child("tavrinProKeyField")->property("echoMode").toInt(), 2);
        QVERIFY(window->screenshot(QStringLiteral("frednxt-dialog.png")));
    }

    void theSwitchEnables()
    {
        // The first toggle goes from disabled to enabled. The second puts it back, so later slots
        // run with the api disabled.
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
        // QTRY_VERIFY polls because the dialog's status follows the api with a delay.
        QTRY_VERIFY(dialog->property("status").toBool());
        QVERIFY(window->screenshot(QStringLiteral("frednxt-dialog-active.png")));
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(!api->isEnabled());
    }

    void emptyFieldsWriteNothing()
    {
        // The spies count change signals emitted during this slot only.
        QSignalSpy sixty(api.data(), &FredNxtApi::fredNxtSixtyDayDispensingAccessKeyChanged);
        QSignalSpy pro(api.data(), &FredNxtApi::fredNxtTavrinProAccessKeyChanged);
        window->setText("sixtyDayKeyField", QString());
        window->setText("tavrinProKeyField", QString());
        QVERIFY(window->press("applied"));
        // Zero emissions show that Apply skips an empty field rather than writing an empty key.
        QCOMPARE(sixty.size(), 0);
        QCOMPARE(pro.size(), 0);
        QCOMPARE(api->fredNxtSixtyDayDispensingAccessKey(), QStringLiteral("stored-sixty"));
        QCOMPARE(api->fredNxtTavrinProAccessKey(), QStringLiteral("stored-pro"));
    }

    void applyWritesBothKeys()
    {
        QSignalSpy sixty(api.data(), &FredNxtApi::fredNxtSixtyDayDispensingAccessKeyChanged);
        QSignalSpy pro(api.data(), &FredNxtApi::fredNxtTavrinProAccessKeyChanged);
        // This slot runs after emptyFieldsWriteNothing, so both keys still hold the stored values
        // before these writes.
        window->setText("sixtyDayKeyField", QStringLiteral("new-sixty"));
        window->setText("tavrinProKeyField", QStringLiteral("new-pro"));
        QVERIFY(window->press("applied"));
        // One signal per field proves each key was written exactly once.
        QCOMPARE(sixty.size(), 1);
        QCOMPARE(pro.size(), 1);
        QCOMPARE(api->fredNxtSixtyDayDispensingAccessKey(), QStringLiteral("new-sixty"));
        QCOMPARE(api->fredNxtTavrinProAccessKey(), QStringLiteral("new-pro"));
        // One field alone.
        window->setText("sixtyDayKeyField", QString());
        window->setText("tavrinProKeyField", QStringLiteral("newer-pro"));
        QVERIFY(window->press("applied"));
        // The sixty-day count stays at 1: its empty field was skipped on the second Apply while
        // the other key changed.
        QCOMPARE(sixty.size(), 1);
        QCOMPARE(api->fredNxtTavrinProAccessKey(), QStringLiteral("newer-pro"));
    }

    void cancelRestoresTheFields()
    {
        // The typed text is never applied, so the api still holds "new-sixty" from the previous
        // slot.
        window->setText("sixtyDayKeyField", QStringLiteral("typed but not applied"));
        QVERIFY(window->press("rejected"));
        // Cancel reloads both fields from the api. The untouched second field must also show the
        // last applied value.
        QCOMPARE(window->text("sixtyDayKeyField"), QStringLiteral("new-sixty"));
        QCOMPARE(window->text("tavrinProKeyField"), QStringLiteral("newer-pro"));
    }
};

TAVRIN_TEST_MAIN(TestFredNxtDialog)
#include "test_frednxtdialog.moc"
