/*
 * Tests MSODBCClient's SQL Server driver choice and its connection-string builders. chooseDriver
 * picks a name from a name-to-state map. driver() gets that map from
 * OdbcDriverList::installedDrivers, which is filled from a driver list that installDrivers writes
 * into the temporary odbcFolder through OdbcStandIn. The *Part methods each append one attribute
 * to a string passed by reference and return that same string, so the calls can be nested.
 */
#include "database/msodbcclient.h"
#include "database/odbcdriverlist.h"
#include "settings/appsettings.h"

#include "odbcstandin.h"
#include "testenvironment.h"

#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The SQL Server driver choice, the driver manager's list it comes from, and
// the connection-string parts.
class TestMsOdbcClient : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;

    // A private driver list for the driver manager, as an installer would
    // leave it.
    void installDrivers(const QStringList &names)
    {
        // Every entry points at the same library file; the tests vary only the driver names.
        QList<OdbcStandIn::Driver> drivers;
        for (const QString &name : names)
            drivers.append({name, QStringLiteral("libsqlite3odbc.so")});
        QVERIFY(OdbcStandIn::writeDriverList(odbcFolder.path(), drivers));
    }

    // Builds the map shape chooseDriver takes, with each name marked with the exact state
    // "Installed".
    static QHash<QString, QString> installed(const QStringList &names)
    {
        QHash<QString, QString> states;
        for (const QString &name : names)
            states.insert(name, QStringLiteral("Installed"));
        return states;
    }

private slots:
    // The highest numbered "ODBC Driver N for SQL Server" wins, with N from 11 to 29: 18 beats 17,
    // and 29 beats 11 whatever the list order. 10 and 30 fall outside that range and, like an
    // empty list or unrelated drivers, give the plain "SQL Server".
    void choosesNewest_data()
    {
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");
        const auto v = [](int n) { return QStringLiteral("ODBC Driver %1 for SQL Server").arg(n); };
        QTest::newRow("17 and 18") << QStringList{v(17), v(18)} << v(18);
        QTest::newRow("11 only") << QStringList{v(11)} << v(11);
        QTest::newRow("29 and 11") << QStringList{v(11), v(29)} << v(29);
        QTest::newRow("30 only") << QStringList{v(30)} << QStringLiteral("SQL Server");
        QTest::newRow("10 only") << QStringList{v(10)} << QStringLiteral("SQL Server");
        QTest::newRow("none") << QStringList{} << QStringLiteral("SQL Server");
        QTest::newRow("others") << QStringList{QStringLiteral("PostgreSQL Unicode"), QStringLiteral("FreeTDS")}
                                << QStringLiteral("SQL Server");
    }
    void choosesNewest()
    {
        QFETCH(QStringList, drivers);
        QFETCH(QString, expected);
        QCOMPARE(MSODBCClient::chooseDriver(installed(drivers)), expected);
    }

    // The state must equal "Installed" exactly. Empty and lower-case "installed" do not count, so
    // 17 is chosen over 18 and 19.
    void onlyInstalledStateCounts()
    {
        QHash<QString, QString> states = installed({QStringLiteral("ODBC Driver 17 for SQL Server")});
        states.insert(QStringLiteral("ODBC Driver 18 for SQL Server"), QString());
        states.insert(QStringLiteral("ODBC Driver 19 for SQL Server"), QStringLiteral("installed"));
        QCOMPARE(MSODBCClient::chooseDriver(states), QStringLiteral("ODBC Driver 17 for SQL Server"));
    }

    // The list really comes from the driver manager.
    void findsDriversOfTheDriverManager()
    {
        QVERIFY(odbcFolder.isValid());
        installDrivers({QStringLiteral("ODBC Driver 17 for SQL Server"),
                        QStringLiteral("ODBC Driver 18 for SQL Server"), QStringLiteral("SQLite3")});
        // All three names are listed, SQLite3 included, so the map is not limited to SQL Server
        // drivers.
        const QHash<QString, QString> drivers = OdbcDriverList::installedDrivers();
        QCOMPARE(drivers.value(QStringLiteral("SQLite3")), QStringLiteral("Installed"));
        QCOMPARE(drivers.size(), 3);
        // A default-constructed client chooses the newest of the listed drivers, 18.
        QCOMPARE(MSODBCClient().driver(), QStringLiteral("ODBC Driver 18 for SQL Server"));
    }

    // The expected strings fix the attribute order: driver, trust, server, port, database, user,
    // password. They also fix the quoting: a value containing ';', '{' or '}' is wrapped in braces
    // with each '}' doubled, so "u{x}" becomes "{u{x}}}" and "}{" becomes "{}}{}". Spaces, '=',
    // quotes, '#' and '$' stay unquoted.
    void connectionString_data()
    {
        QTest::addColumn<bool>("trustSet");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QStringList>("values"); // server, port, database, user, password
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};");
        // With the setting removed, trust defaults to yes.
        QTest::newRow("default order") << false << true
            << QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("1433"), QStringLiteral("vlmdb"),
                           QStringLiteral("jsxnxney"), QStringLiteral("Kx7#pLm2$Qv9z")}
            << head + QStringLiteral("TrustServerCertificate=yes;Server=192.168.1.20;Port=1433;"
                                     "Database=vlmdb;UID=jsxnxney;PWD=Kx7#pLm2$Qv9z;");
        QTest::newRow("trust off") << true << false
            << QStringList{QStringLiteral("srv\\SQLEXPRESS"), QString(), QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p")}
            << head + QStringLiteral("TrustServerCertificate=no;Server=srv\\SQLEXPRESS;Port=;Database=db;UID=u;PWD=p;");
        QTest::newRow("trust on") << true << true
            << QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}
            << head + QStringLiteral("TrustServerCertificate=yes;Server=a;Port=1;Database=b;UID=c;PWD=d;");
        QTest::newRow("empty values") << false << true << QStringList{QString(), QString(), QString(), QString(), QString()}
            << head + QStringLiteral("TrustServerCertificate=yes;Server=;Port=;Database=;UID=;PWD=;");
        QTest::newRow("semicolon password") << false << true
            << QStringList{QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("pa;ss")}
            << head + QStringLiteral("TrustServerCertificate=yes;Server=h;Port=1;Database=d;UID=u;PWD={pa;ss};");
        QTest::newRow("typed attribute") << false << true
            << QStringList{QStringLiteral("h;Trusted_Connection=yes"), QStringLiteral("1"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("p")}
            << head + QStringLiteral("TrustServerCertificate=yes;Server={h;Trusted_Connection=yes};Port=1;Database=d;UID=u;PWD=p;");
        QTest::newRow("braces") << false << true
            << QStringList{QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("d"), QStringLiteral("u{x}"), QStringLiteral("}{")}
            << head + QStringLiteral("TrustServerCertificate=yes;Server=h;Port=1;Database=d;UID={u{x}}};PWD={}}{};");
        QTest::newRow("other punctuation stays") << false << true
            << QStringList{QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("d b"), QStringLiteral("u=v"), QStringLiteral("p'\"#$")}
            << head + QStringLiteral("TrustServerCertificate=yes;Server=h;Port=1;Database=d b;UID=u=v;PWD=p'\"#$;");
    }
    void connectionString()
    {
        QFETCH(bool, trustSet);
        QFETCH(bool, trust);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        // Only 18 is installed, so driverPart names it in every row.
        installDrivers({QStringLiteral("ODBC Driver 18 for SQL Server")});
        {
            // Scoped so that the QSettings object is destroyed, and its change saved, before the
            // client reads the trust setting.
            QScopedPointer<QSettings> s(AppSettings::open());
            if (trustSet)
                s->setValue(QString::fromLatin1(MSODBCClient::trustCertificateSetting), trust);
            else
                s->remove(QString::fromLatin1(MSODBCClient::trustCertificateSetting));
        }
        MSODBCClient client;
        QString connection = client.driverPart();
        // Nested calls in attribute order, each one taking the reference the previous call
        // returned.
        QString &chained = client.passwordPart(
            client.userPart(client.databasePart(client.portPart(client.serverPart(connection, values[0]),
                                                                 values[1]),
                                                values[2]),
                            values[3]),
            values[4]);
        // Confirms the chain built up the original string in place rather than a copy.
        QCOMPARE(&chained, &connection);
        QCOMPARE(connection, expected);
    }
};

TAVRIN_TEST_MAIN(TestMsOdbcClient)
#include "test_msodbcclient.moc"
