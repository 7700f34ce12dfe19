#pragma once

#include "database/database.h"
#include "network/networkmanager.h"
#include "peertestkit.h"

#include <QtTest>

// A peer on a loopback link asks whether a partner is active (question)
// and hears question + 1: "true" while the partner is active (the caller
// makes it so) and the local database is authorised, "false" once it is
// not; the numbers beside the question get no answer. Restores the
// database's authorisation.
inline void checkPeerStatusAnswer(NetworkManager *network, Database *database, int question)
{
    RawPeer peer;
    QVERIFY(peer.connectTo(network->serverPort()));
    peer.write(Cbor::greeting("till-1"));
    const quint16 port = peer.socket.localPort();
    QVERIFY(QTest::qWaitFor([&] { return network->hasConnection(QHostAddress::LocalHost, port); }, 5000));

    QVERIFY(database->checkVersion());
    peer.write(Cbor::message(question, "?"));
    QTRY_VERIFY(peer.messages().contains(qMakePair(question + 1, QStringLiteral("true"))));

    database->setDbAuthorized(false);
    peer.write(Cbor::message(question - 1, "?") + Cbor::message(question + 1, "?") + Cbor::message(question, "?"));
    QTRY_VERIFY(peer.messages().contains(qMakePair(question + 1, QStringLiteral("false"))));
    QTest::qWait(100);
    int answers = 0;
    for (const auto &message : peer.messages())
        answers += message.first == question + 1 ? 1 : 0;
    QCOMPARE(answers, 2);
    QVERIFY(database->checkVersion());
}
