#include "rest/zapi.h"

#include "dialogwindow.h"
#include "log/logger.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QtTest>

// The Z Software dialog from the compiled resource tree, bound to a real
// ZApi that logs in to the loopback stand-in: what the user types reaches
// the object, and what the object holds comes back into the fields.
class TestZSoftwareDialog : public QObject
{
    Q_OBJECT

private:
    ZStandIn standIn;
    QScopedPointer<ZApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;


private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start());
        new Logger(false, this);
        api.reset(new ZApi);
        QVERIFY(loginToStandIn(*api, standIn));
        window.reset(new DialogWindow(QStringLiteral("ZSoftware.qml"), {{QStringLiteral("ZApi"), api.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        window.reset();
        api.reset();
    }

    void showsTheStoredValues()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Z Software Settings"));
        QVERIFY(dialog->property("status").toBool());
        QCOMPARE(window->text("hostField"), QStringLiteral("127.0.0.1"));
        QCOMPARE(window->child("accessKeyField")->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(window->text("errorText"), QString());
    }

    void hostField_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("host and port") << "http://h:8800" << "h";
        QTest::newRow("no colon") << "nocolon" << "";
    }

    void hostField()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        const QString stored = api->urlString();
        api->setUrlString(url);
        QVERIFY(window->reopen());
        QCOMPARE(window->text("hostField"), host);
        api->setUrlString(stored);
        QVERIFY(window->reopen());
    }

    void switchesWriteTheFlags()
    {
        const bool before = api->isInvoicesEnabled();
        QVERIFY(window->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), !before);
        QVERIFY(window->userToggles("invoicesSwitch"));
        QCOMPARE(api->isInvoicesEnabled(), before);
    }

    // Apply stores "http://<host>:8800" and the key and logs in: a refused
    // key shows in red and clears the status.
    void applyLogsInWithTheFields()
    {
        standIn.server().setReply("POST", "/Api/Login/user", HttpReply::json("{}", 401));
        // Disabled, Apply only stores: the service's port 8800 is not the stand-in's.
        api->setEnabled(false);
        window->setText("accessKeyField", QStringLiteral("wrong key"));
        window->setText("hostField", QStringLiteral("127.0.0.1"));
        QVERIFY(window->press("applied"));
        QCOMPARE(api->urlString(), QStringLiteral("http://127.0.0.1:8800"));
        QCOMPARE(api->accessKey(), QStringLiteral("wrong key"));

        // Enabled, the same log-in goes to the stand-in's own port.
        api->setEnabled(true);
        api->start(QStringLiteral("wrong key"), standIn.url());
        QTRY_COMPARE(window->text("errorText"), QStringLiteral("Invalid Access Key: AuthenticationRequiredError"));
        QVERIFY(!dialog->property("status").toBool());
        QVERIFY(window->screenshot(QStringLiteral("zsoftware-dialog-refused.png")));

        standIn.acceptLogin();
        api->start(QStringLiteral("right key"), standIn.url());
        QTRY_VERIFY(dialog->property("status").toBool());
        QCOMPARE(window->text("errorText"), QString());
        QVERIFY(window->screenshot(QStringLiteral("zsoftware-dialog-active.png")));
    }

    void closeRestoresTheFields()
    {
        QVERIFY(window->reopen());
        window->setText("hostField", QStringLiteral("typed but not applied"));
        window->setText("accessKeyField", QStringLiteral("typed"));
        QVERIFY(window->press("rejected"));
        QCOMPARE(window->text("hostField"), QStringLiteral("127.0.0.1"));
        QCOMPARE(window->text("accessKeyField"), QStringLiteral("right key"));
    }
};

TAVRIN_TEST_MAIN(TestZSoftwareDialog)
#include "test_zsoftwaredialog.moc"
