#include "rest/compounddirect.h"

#include "compounddirectstandin.h"
#include "dialogwindow.h"
#include "log/logger.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QScopedPointer>
#include <QSettings>
#include <QtTest>

// The Compound Direct dialog from the compiled resource tree, bound to a
// real CompoundDirect connected to its TLS stand-in: what the user types
// reaches start() as typed, what the object holds comes back into the
// fields, and the secret is never shown.
class TestCompoundDirectDialog : public QObject
{
    Q_OBJECT

private:
    CompoundDirectStandIn standIn;
    QScopedPointer<CompoundDirect> api;
    // Destroyed before the object it shows.
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;

    QString text(const char *name) { return window->text(name); }
    void type(const QString &key, const QString &secret, const QString &domain)
    {
        window->setText("apiKeyField", key);
        window->setText("apiSecretField", secret);
        window->setText("domainField", domain);
    }
    // Apply runs start() behind the busy indicator, a moment later.
    void apply()
    {
        QVERIFY(QMetaObject::invokeMethod(dialog, "applied"));
        QVERIFY(dialog->property("busy").toBool());
        QTRY_VERIFY(!dialog->property("busy").toBool());
    }
    static void setApiHost(const QString &host)
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(CompoundDirect::apiHostKey), host);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        new Logger(false, this);
        api.reset(new CompoundDirect);
        QVERIFY(standIn.connect(*api, 60000));
        window.reset(new DialogWindow(QStringLiteral("CompoundDirect.qml"),
                                      {{QStringLiteral("CompoundDirectApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void showsTheStoredValues()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Compound Direct Settings"));
        QVERIFY(dialog->property("status").toBool());
        QVERIFY(window->child("enabledSwitch")->property("checked").toBool());
        QCOMPARE(window->text("apiKeyField"), QStringLiteral("stand-in-key"));
        QCOMPARE(window->text("apiSecretField"), QStringLiteral("stand-in-secret"));
        QCOMPARE(window->text("domainField"), QStringLiteral("standin"));
        QCOMPARE(window->text("errorText"), QString());
        QVERIFY(window->screenshot(QStringLiteral("compounddirect-dialog-active.png")));
    }

    // The secret is a password field: what it shows is not what it holds.
    void theSecretIsMasked()
    {
        QObject *secret = window->child("apiSecretField");
        QCOMPARE(secret->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(!secret->property("displayText").toString().contains(QLatin1String("stand-in-secret")));
        QCOMPARE(window->child("apiKeyField")->property("echoMode").toInt(), 0);
    }

    void theSwitchWritesEnabled()
    {
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(!api->isEnabled());
        QVERIFY(!dialog->property("status").toBool());
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
        // Switching on does not test: the status waits for Apply.
        QVERIFY(!dialog->property("status").toBool());
    }

    // A domain that is not one host label is refused in red; nothing changes.
    void aRefusedDomainShowsInRed()
    {
        const QString token = api->bearerToken();
        type(QStringLiteral("other key"), QStringLiteral("other secret"), QStringLiteral("evil.example/"));
        apply();
        QVERIFY(window->text("errorText").startsWith(QLatin1String("Invalid pharmacy domain")));
        QCOMPARE(api->bearerToken(), token);
        QCOMPARE(api->getDomainName(), QStringLiteral("standin"));
        QVERIFY(window->screenshot(QStringLiteral("compounddirect-dialog-refused.png")));
    }

    // Apply hands the fields over as typed; the object trims the domain. The
    // domain "127" and the host "0.0.1:<port>" make the stand-in's address.
    void applyTestsWithTheFields()
    {
        setApiHost(QStringLiteral("0.0.1:%1").arg(standIn.server().port()));
        standIn.answerPages({CompoundDirectStandIn::page({})});
        standIn.server().clearRequests();
        type(QStringLiteral(" typed key "), QStringLiteral("typed secret"), QStringLiteral(" 127 "));
        apply();
        QCOMPARE(api->bearerToken(), QStringLiteral("Bearer  typed key |typed secret"));
        QCOMPARE(api->urlString(), standIn.url());
        QCOMPARE(standIn.requests().size(), 1);
        QTRY_VERIFY(dialog->property("status").toBool());
        QCOMPARE(window->text("errorText"), QString());

        // A refused key: the test fails and says why.
        standIn.answer(HttpReply::json(R"({"message":"bad key"})", 401));
        type(QStringLiteral("wrong key"), QStringLiteral("wrong secret"), QStringLiteral("127"));
        apply();
        QTRY_VERIFY(!dialog->property("status").toBool());
        QCOMPARE(window->text("errorText"),
                 QStringLiteral("Connection test failed: AuthenticationRequiredError (HTTP 401)"));
        QVERIFY(window->screenshot(QStringLiteral("compounddirect-dialog-refused-key.png")));
    }

    void closeRestoresTheFields()
    {
        QVERIFY(window->reopen());
        QCOMPARE(window->text("apiKeyField"), QStringLiteral("wrong key"));
        QCOMPARE(window->text("apiSecretField"), QStringLiteral("wrong secret"));
        QCOMPARE(window->text("domainField"), QStringLiteral("127"));
        type(QStringLiteral("typed"), QStringLiteral("typed"), QStringLiteral("typed but not applied"));
        QVERIFY(window->press("rejected"));
        QCOMPARE(window->text("apiKeyField"), QStringLiteral("wrong key"));
        QCOMPARE(window->text("apiSecretField"), QStringLiteral("wrong secret"));
        QCOMPARE(window->text("domainField"), QStringLiteral("127"));
    }
};

TAVRIN_TEST_MAIN(TestCompoundDirectDialog)
#include "test_compounddirectdialog.moc"
