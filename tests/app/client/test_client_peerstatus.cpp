// The root object's wiring of the status answer: every completed version
// handshake tells the peers the agent's status, unasked.
#include "client.h"
#include "database/database.h"
#include "network/networkmanager.h"

#include "peertestkit.h"
#include "pgstandin.h"
#include "testenvironment.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <memory>

class TestClientPeerStatus : public QObject
{
    Q_OBJECT

    PgStandIn local;

private slots:
    void initTestCase()
    {
        QVERIFY2(local.start(), qPrintable(local.errorText()));
    }

    void init()
    {
        // Each row starts from a new settings file, so nothing stored by an earlier row carries
        // over.
        QFile::remove(TestEnvironment::settingsFilePath());
        QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
        // Peers connect on loopback; nothing needs discovery here.
        settings.setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        local.setVersions(7, QStringLiteral("1.13.20"));
    }

    void everyHandshakeTellsThePeers_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expectedVersion");
        QTest::addColumn<QString>("answer");
        // Each answer is "false|" followed by a message; an empty address gives the not-set
        // message.
        QTest::newRow("no address") << QString() << "1.13.20" << "false|Database IP Address not set.";
        QTest::newRow("authorised, no partner active") << "127.0.0.1" << "1.13.20"
            << "false|Tavrin Integration cannot connect to any integration partners.";
        QTest::newRow("agent out of date") << "127.0.0.1" << "9.9.9"
            << "false|Tavrin Integration is out of date, please update to the newest version.";
    }

    void everyHandshakeTellsThePeers()
    {
        QFETCH(QString, address);
        QFETCH(QString, expectedVersion);
        QFETCH(QString, answer);
        local.setVersions(7, expectedVersion);
        Client client(nullptr);
        Database *database = Database::instance();
        QVERIFY(database);
        database->updateConnectionSettings(address, QString::number(local.port()));

        RawPeer peer;
        QVERIFY(peer.connectTo(NetworkManager::instance()->serverPort()));
        peer.write(Cbor::greeting("till-1"));
        QTRY_COMPARE(NetworkManager::instance()->connectionsCount(), 1);
        // Lets messages sent on connecting arrive first, so before counts them and only handshake
        // messages are counted after it.
        QTest::qWait(200);
        const int before = int(peer.messages().size());

        // Each of two handshakes in a row must add exactly one message of type 36 that carries the
        // row's answer.
        for (int handshake = 1; handshake <= 2; ++handshake) {
            database->checkVersion();
            QTRY_COMPARE(int(peer.messages().size()), before + handshake);
            QCOMPARE(peer.messages().last(), qMakePair(36, answer));
        }
        // The extra wait shows that no further message follows the two handshakes.
        QTest::qWait(300);
        QCOMPARE(int(peer.messages().size()), before + 2);
    }
};

TAVRIN_TEST_MAIN(TestClientPeerStatus)
#include "test_client_peerstatus.moc"
