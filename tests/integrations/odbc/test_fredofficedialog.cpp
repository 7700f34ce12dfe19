#include "odbc/fredapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/odbcstatement.h"

#include "dialogwindow.h"
#include "fredofficefixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

// The dialog from the compiled resource tree, bound to a real FredOfficeApi
// on a fixture and to Fred Dispense, whose state its "FRED:" icon shows.
class TestFredOfficeDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<FredOfficeFixture> office;
    QScopedPointer<FredApi> fred;
    QScopedPointer<FredOfficeApi> api;
    QScopedPointer<DialogWindow> window;
    QObject *dialog = nullptr;

    QString text(const char *name) { return window->child(name)->property("text").toString(); }
    void setText(const char *name, const QString &value) { window->child(name)->setProperty("text", value); }

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        const TSqlRewriter rewriter;
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        office.reset(new FredOfficeFixture(dir.filePath(QStringLiteral("office.db"))));
        QVERIFY(office->addLine(1, QDateTime(QDate(2024, 3, 5), QTime(10, 0))));

        fred.reset(new FredApi);
        api.reset(new FredOfficeApi(fred.data()));
        api->setServerName(QStringLiteral("stored-server"));
        api->setDatabaseName(QStringLiteral("stored.db"));
        api->setUsername(QStringLiteral("stored-user"));
        api->setPassword(QStringLiteral("stored-password"));
        window.reset(new DialogWindow(QStringLiteral("FredOffice.qml"),
                                      {{QStringLiteral("FredOfficeApi"), api.data()}, {QStringLiteral("FredApi"), fred.data()}}));
        dialog = window->dialog();
        QVERIFY(dialog);
        QVERIFY(window->open());
    }

    void cleanupTestCase()
    {
        window.reset();
        api.reset();
        fred.reset();
    }

    void showsTheStoredValuesAndFred()
    {
        QCOMPARE(dialog->property("heading").toString(), QStringLiteral("Fred Office Settings"));
        QCOMPARE(text("serverField"), QStringLiteral("stored-server"));
        QCOMPARE(text("databaseField"), QStringLiteral("stored.db"));
        QCOMPARE(text("usernameField"), QStringLiteral("stored-user"));
        QCOMPARE(text("passwordField"), QStringLiteral("stored-password"));
        QCOMPARE(window->child("passwordField")->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(!window->child("fredIcon")->property("status").toBool());
        fred->setActive(true);
        QVERIFY(window->child("fredIcon")->property("status").toBool());
        QVERIFY(window->child("prescriptionsSwitch") == nullptr);
    }

    void applyStartsWithTheFields()
    {
        QObject *enabledSwitch = window->child("enabledSwitch");
        QVERIFY(QMetaObject::invokeMethod(enabledSwitch, "toggle"));
        QVERIFY(QMetaObject::invokeMethod(enabledSwitch, "toggled"));
        QVERIFY(api->isEnabled());
        setText("serverField", QStringLiteral("127.0.0.1"));
        setText("databaseField", office->path());
        setText("usernameField", QStringLiteral("office"));
        setText("passwordField", QStringLiteral("typed"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "applied"));
        QTRY_VERIFY(!dialog->property("busy").toBool() && api->isActive());
        QCOMPARE(api->databaseName(), office->path());
        QVERIFY(dialog->property("status").toBool());
        // For a look at the dialog: TAVRIN_SCREENSHOT_DIR=<folder>.
        QVERIFY(window->screenshot(QStringLiteral("fredoffice-dialog.png")));
    }

    void errorShowsAndCloseRestoresTheFields()
    {
        FredOfficeFixture empty(dir.filePath(QStringLiteral("empty.db")));
        setText("databaseField", empty.path());
        QVERIFY(QMetaObject::invokeMethod(dialog, "applied"));
        QTRY_VERIFY(!dialog->property("busy").toBool() && !api->isActive());
        QCOMPARE(text("errorText"), QStringLiteral("Drugs have not imported from FRED Dispense"));
        setText("serverField", QStringLiteral("typed but not applied"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "rejected"));
        QCOMPARE(text("serverField"), QStringLiteral("127.0.0.1"));
    }
};

TAVRIN_TEST_MAIN(TestFredOfficeDialog)
#include "test_fredofficedialog.moc"
