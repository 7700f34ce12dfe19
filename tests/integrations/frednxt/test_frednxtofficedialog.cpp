/*
 * Drives the settings dialog loaded from FredNxtOffice.qml through DialogWindow, bound to one
 * FredNxtOfficeApi shared by every test. The object and window are built once in initTestCase.
 * QtTest runs the functions in declaration order, so each one starts from the state the one before
 * it left: the switch test leaves the integration enabled but inactive, and the apply test leaves
 * the key "new key" and the integration active, which the close test relies on.
 */
#include "frednxt/frednxtofficeapi.h"

#include "dialogwindow.h"
#include "log/logger.h"
#include "rirestandin.h"
#include "testenvironment.h"

#include <QtTest>

// The Rire VEZ Erudad dialog from the compiled resource tree, bound to a
// real FredNxtOfficeApi: what the user types reaches the object, and what
// the object holds comes back into the fields.
class TestFredNxtOfficeDialog : public QObject
{
    Q_OBJECT

private:
    RireStandIn standIn;
    QScopedPointer<FredNxtOfficeApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;


private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start());
        // Parented to the test object, so it is destroyed along with it.
        new Logger(false, this);
        api.reset(new FredNxtOfficeApi);
        standIn.configure(*api);
        // The map hands the api to the dialog under the name FredNxtOfficeApi, so the dialog's
        // bindings read from and write to this object.
        window.reset(new DialogWindow(QStringLiteral("FredNxtOffice.qml"), {{QStringLiteral("FredNxtOfficeApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        // The window goes first, so the dialog is gone before the object it is bound to.
        window.reset();
        api.reset();
    }

    void showsTheStoredValues()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Rire VEZ Erudad Settings"));
        QVERIFY(dialog->property("showStatus").toBool());
        QVERIFY(dialog->property("status").toBool());
        QVERIFY(window->child("enabledSwitch")->property("checked").toBool());
        // The expected key and enabled switch are the values already present when the dialog
        // opens.
        QCOMPARE(window->text("apiKeyField"), QStringLiteral("pharmacy-key"));
        QCOMPARE(window->child("apiKeyField")->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(window->text("errorText"), QString());
        QVERIFY(!window->child("errorText")->property("visible").toBool());
        // The content is 440 by 350.
        QObject *content = window->child("content");
        QCOMPARE(content->property("height").toDouble(), 350.0);
        QCOMPARE(dialog->property("availableWidth").toDouble(), 440.0);
        const QStringList labels = [this] {
            QStringList texts;
            // Labels are found by class-name prefix because QML types get generated class names
            // that start with the type name; findChildren order gives the expected label order.
            for (QObject *object : dialog->findChildren<QObject *>()) {
                if (QByteArray(object->metaObject()->className()).startsWith("FormLabel"))
                    texts << object->property("text").toString();
            }
            return texts;
        }();
        QCOMPARE(labels, (QStringList{"Enabled:", "Rire VEZ Erudad API Key:"}));
        QVERIFY(window->screenshot(QStringLiteral("frednxtoffice-dialog-active.png")));
    }

    // The switch writes the flag only when it differs; disabling deactivates.
    void switchWritesEnabled()
    {
        // The switch starts on, so the first toggle disables the integration, and the invoices
        // flag goes off with it.
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(!api->isEnabled());
        QVERIFY(!api->isInvoicesEnabled());
        // status follows the object asynchronously, so it is polled.
        QTRY_VERIFY(!dialog->property("status").toBool());
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
        QVERIFY(!api->isActive()); // enabling alone does not activate
    }

    // Apply calls start with the field: a key activates the enabled
    // integration, an empty one deactivates it.
    void applyStartsWithTheField()
    {
        // Applying an empty key stores it and leaves the integration inactive even though it is
        // enabled.
        window->setText("apiKeyField", QString());
        QVERIFY(window->press("applied"));
        QCOMPARE(api->apiKey(), QString());
        QVERIFY(!api->isActive());
        QVERIFY(window->screenshot(QStringLiteral("frednxtoffice-dialog-inactive.png")));

        window->setText("apiKeyField", QStringLiteral("new key"));
        QVERIFY(window->press("applied"));
        QCOMPARE(api->apiKey(), QStringLiteral("new key"));
        QVERIFY(api->isActive());
        QTRY_VERIFY(dialog->property("status").toBool());
    }

    void closeRestoresTheField()
    {
        // A fresh open reloads the field from the object; cancelling then discards the typed text
        // and restores the applied key.
        QVERIFY(window->reopen());
        window->setText("apiKeyField", QStringLiteral("typed but not applied"));
        QVERIFY(window->press("rejected"));
        QCOMPARE(window->text("apiKeyField"), QStringLiteral("new key"));
        QCOMPARE(api->apiKey(), QStringLiteral("new key"));
    }
};

TAVRIN_TEST_MAIN(TestFredNxtOfficeDialog)
#include "test_frednxtofficedialog.moc"
