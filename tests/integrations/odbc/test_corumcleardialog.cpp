#include "odbc/corumclearapi.h"

#include "corumclearfixture.h"
#include "dialogwindow.h"
#include "testenvironment.h"

#include <QtTest>

// The dialog from the compiled resource tree, bound to a real CorumClearApi
// whose utility stand-in hands out the login of a PostgreSQL view.
class TestCorumClearDialog : public QObject
{
    Q_OBJECT

private:
    CorumClearFixture fixture;
    QScopedPointer<CorumClearApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(fixture.start(), qPrintable(fixture.errorText()));
        CorumClearApi::setClientDirectoryForTesting(fixture.clientDirectory());
        QVERIFY(fixture.addRows({CorumClearFixture::sampleRow(QStringLiteral("1"), QDateTime::currentDateTimeUtc())}));
        api.reset(new CorumClearApi);
        window.reset(new DialogWindow(QStringLiteral("CorumClear.qml"), {{QStringLiteral("CorumClearApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
        QVERIFY(window->userToggles("enabledSwitch"));
        QVERIFY(api->isEnabled());
    }

    void cleanupTestCase()
    {
        window.reset();
        api.reset();
    }

    // Apply tests the fields as typed; the test (the utility, then the
    // login) runs off the window's thread behind the busy cover, and the
    // fields show what the utility handed out once it has answered.
    void applyShowsTheUtilitysLoginOnceTested()
    {
        window->setText("serverField", QStringLiteral("typed"));
        window->setText("passwordField", QStringLiteral("typed"));
        QVERIFY(fixture.holdReads());
        auto release = qScopeGuard([this] { fixture.releaseReads(); });
        QVERIFY(QMetaObject::invokeMethod(dialog, "applied"));
        QVERIFY(dialog->property("busy").toBool());
        // Held in the partner's view: the window answers meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.readHeld(), 30000);
        QVERIFY(api->isTestingConnection());
        QVERIFY(dialog->property("busy").toBool());
        QCOMPARE(window->text("serverField"), QStringLiteral("typed"));
        QVERIFY(fixture.releaseReads());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("busy").toBool(), 30000);
        QVERIFY(api->isActive());
        QVERIFY(dialog->property("status").toBool());
        QCOMPARE(window->text("serverField"), QStringLiteral("127.0.0.1"));
        QCOMPARE(window->text("usernameField"), QString::fromLatin1(CorumClearFixture::login));
        QCOMPARE(window->text("passwordField"), QString::fromLatin1(CorumClearFixture::loginPassword));
        QCOMPARE(window->text("errorText"), QString());
    }
};

TAVRIN_TEST_MAIN(TestCorumClearDialog)
#include "test_corumcleardialog.moc"
