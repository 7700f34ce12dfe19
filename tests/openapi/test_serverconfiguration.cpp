/*
 * Checks how a server configuration builds its address: each {name} placeholder that has a
 * variable is replaced by the variable's default value, which is checked against the allowed set,
 * and a refused value throws std::runtime_error. Every row runs against the classes of both
 * namespaces, which must give the same address or the same message. copiesAreValues checks that a
 * copied configuration owns its variables.
 */
#include "openapi/serverconfiguration.h"
#include "testenvironment.h"

#include <QtTest>

// The address a server configuration gives its operations.
class TestServerConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void url_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("result");   // empty: throws
        QTest::addColumn<QString>("message");

        const QStringList alphaBeta{"alpha", "beta"};
        // Without variables the address comes back as given.
        QTest::newRow("no variables") << "https://api.example.test/v1" << "" << "" << QStringList() << "https://api.example.test/v1" << "";
        // QUrl writes braces as %7B and %7D; both forms are placeholders (changed).
        QTest::newRow("every occurrence") << "srv/{ver}/x/{ver}" << "ver" << "beta" << alphaBeta << "srv/beta/x/beta" << "";
        // An empty allowed set accepts any value.
        QTest::newRow("any value allowed") << "https://api.example.test/{region}/x" << "region" << "eu" << QStringList()
                                           << "https://api.example.test/eu/x" << "";
        // A placeholder without a variable is kept, in QUrl's encoded form %7Bother%7D.
        QTest::newRow("unknown placeholder stays") << "srv/{other}/{ver}" << "ver" << "alpha" << alphaBeta
                                                   << "srv/%7Bother%7D/alpha" << "";
        // The message names the variable and the refused value.
        QTest::newRow("value outside the set") << "srv/{ver}" << "ver" << "gamma" << alphaBeta << ""
                                               << "The variable ver in the server URL has invalid value gamma.";
        // A non-ASCII value outside the set gets the same message, with its text kept intact.
        QTest::newRow("non-ASCII value refused") << "srv/{ver}" << "ver" << QString::fromUtf8("\xC3\xA9t\xC3\xA9") << alphaBeta
                                                 << "" << QString::fromUtf8("The variable ver in the server URL has invalid value \xC3\xA9t\xC3\xA9.");
        // The name is matched literally: {v.*} is replaced and {vx} is left alone.
        QTest::newRow("name with pattern characters is text") << "srv/{v.*}/{vx}" << "v.*" << "1" << QStringList()
                                                              << "srv/1/%7Bvx%7D" << "";
        // The value is inserted literally; \1 and $1 are not treated as references.
        QTest::newRow("value with backreference is text") << "srv/{ver}" << "ver" << "\\1$1" << QStringList()
                                                          << "srv/\\1$1" << "";
    }

    void url()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QStringList, allowed);
        QFETCH(QString, result);
        QFETCH(QString, message);

        // The descriptions differ between the two classes and do not enter the address.
        QMap<QString, TavrinEXCloud::TVXC_ServerVariable> variables;
        if (!name.isEmpty())
            variables.insert(name, TavrinEXCloud::TVXC_ServerVariable(value, "a variable", QSet<QString>(allowed.begin(), allowed.end())));
        const TavrinEXCloud::TVXC_ServerConfiguration cloud(QUrl(address), "TavrinEXCloud Rest API", variables);
        QMap<QString, DoraVarezoreDuvu::DoraVarezoreDuvuServerVariable> dvdVariables;
        if (!name.isEmpty())
            dvdVariables.insert(name, DoraVarezoreDuvu::DoraVarezoreDuvuServerVariable(value, "", QSet<QString>(allowed.begin(), allowed.end())));
        const DoraVarezoreDuvu::DoraVarezoreDuvuServerConfiguration dvd(QUrl(address), "No description provided", dvdVariables);

        if (!result.isEmpty()) {
            QCOMPARE(cloud.URL(), result);
            QCOMPARE(dvd.URL(), result);
            return;
        }
        // Each of the two calls must throw; a call that returns fails the row.
        for (const auto &call : {std::function<QString()>([&] { return cloud.URL(); }),
                                 std::function<QString()>([&] { return dvd.URL(); })}) {
            try {
                call();
                QFAIL("no exception");
            } catch (const std::runtime_error &error) {
                QCOMPARE(QString::fromUtf8(error.what()), message);
            }
        }
    }

    void copiesAreValues()
    {
        TavrinEXCloud::TVXC_ServerConfiguration first(QUrl("srv/{v}"), "d", {{"v", TavrinEXCloud::TVXC_ServerVariable("1", "", {})}});
        TavrinEXCloud::TVXC_ServerConfiguration second = first;
        // Changing the copy's default leaves the original's address at srv/1.
        second.variables["v"].defaultValue = "2";
        QCOMPARE(first.URL(), QStringLiteral("srv/1"));
        QCOMPARE(second.URL(), QStringLiteral("srv/2"));
        QCOMPARE(second.description, QStringLiteral("d"));
    }
};

TAVRIN_TEST_CORE_MAIN(TestServerConfiguration)
#include "test_serverconfiguration.moc"
