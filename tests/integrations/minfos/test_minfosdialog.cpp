// The Minfos dialog from the compiled resource tree, bound to a real
// MinfosApi, with the SOAP stand-in on a free 127.0.0.x at the dialog's
// fixed port 4434: what the user types reaches the object, what the object
// holds comes back into the field, and the screenshots show the dialog
// active and failing.
#include "minfos/minfosapi.h"
#include "minfos/serviceaccess.h"
#include "minfosprovidertesting.h"

#include "dialogwindow.h"
#include "log/logger.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QtTest>

using namespace MinfosProviderTesting;

class TestMinfosDialog : public QObject
{
    Q_OBJECT

private:
    MinfosStandIn standIn;
    QString host;
    QScopedPointer<MinfosApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;


private slots:
    void initTestCase()
    {
        new Logger(false, this);
        standIn.setCredentials(QLatin1String(serviceUser), QLatin1String(servicePassword));
        // The dialog's port is fixed: the first loopback address where it is free.
        for (int last = 2; last < 60 && host.isEmpty(); ++last) {
            const QString candidate = QStringLiteral("127.0.0.%1").arg(last);
            if (standIn.start(QHostAddress(candidate), MinfosApi::servicePort))
                host = candidate;
        }
        QVERIFY2(!host.isEmpty(), "no 127.0.0.x with port 4434 free");
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(Minfos::ServiceAccess::userKey, QLatin1String(serviceUser));
            Minfos::ServiceAccess::storePassword(*settings, QLatin1String(servicePassword));
            settings->setValue(Minfos::ServiceAccess::timeoutKey, 5);
        }
        api.reset(new MinfosApi);
        api->setEnabled(true);
        window.reset(new DialogWindow(QStringLiteral("Minfos.qml"), {{QStringLiteral("MinfosApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        window.reset();
        api.reset();
    }

    void emptyUrlShowsAnEmptyField()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Minfos Settings"));
        QCOMPARE(api->urlString(), QString());
        QCOMPARE(window->text("hostField"), QString());
        QVERIFY(!dialog->property("status").toBool());
        QCOMPARE(window->text("errorText"), QString());
    }

    // Apply with no host tests "http://:4434", which fails.
    void applyWithAnEmptyHostFails()
    {
        window->setText("hostField", QString());
        QVERIFY(window->press("applied"));
        QCOMPARE(api->urlString(), QStringLiteral("http://:4434"));
        QVERIFY(!api->isActive());
        QVERIFY(!dialog->property("status").toBool());
        QVERIFY(window->screenshot(QStringLiteral("minfos-dialog-failing.png")));
    }

    // Host B typed in: Apply tests "http://B:4434" and activates.
    void applyTestsTheTypedHost()
    {
        window->setText("hostField", QStringLiteral("  ") + host + QStringLiteral(" "));
        QVERIFY(window->press("applied"));
        QCOMPARE(api->urlString(), QStringLiteral("http://%1:4434").arg(host));
        QVERIFY(api->isActive());
        QTRY_VERIFY(dialog->property("status").toBool());
        QCOMPARE(standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), 1);
        QVERIFY(window->reopen());
        QCOMPARE(window->text("hostField"), host);
        QVERIFY(window->screenshot(QStringLiteral("minfos-dialog-active.png")));
    }

    // A host that would send the service credentials elsewhere is refused
    // in red; nothing is stored or asked.
    void aRefusedHostShowsInRed()
    {
        const int before = standIn.requestCount();
        window->setText("hostField", QStringLiteral("user@elsewhere.example"));
        QVERIFY(window->press("applied"));
        QVERIFY(window->text("errorText").startsWith(QStringLiteral("Invalid host")));
        QCOMPARE(api->urlString(), QStringLiteral("http://%1:4434").arg(host));
        QCOMPARE(standIn.requestCount(), before);
        QVERIFY(window->screenshot(QStringLiteral("minfos-dialog-refused.png")));
        window->setText("hostField", host);
        QVERIFY(window->press("applied"));
        QCOMPARE(window->text("errorText"), QString());
    }

    void switchesWriteTheFlags()
    {
        const bool before = api->isInvoicesEnabled();
        QVERIFY(window->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), !before);
        QVERIFY(window->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), before);
    }

    void closeRestoresTheField()
    {
        QVERIFY(window->reopen());
        window->setText("hostField", QStringLiteral("typed but not applied"));
        QVERIFY(window->press("rejected"));
        QCOMPARE(window->text("hostField"), host);
    }
};

TAVRIN_TEST_MAIN(TestMinfosDialog)
#include "test_minfosdialog.moc"
