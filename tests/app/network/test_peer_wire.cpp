// The bytes of a peer link and of a discovery announcement, against CBOR
// written by hand.
#include "network/discoverydatagram.h"
#include "network/peerlinkreader.h"
#include "peertestkit.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QtTest>

namespace {

// One callback from the reader: the item kind, its type key and its text. For a long text the test
// fills the text itself from the reader's undecoded bytes.
struct Event
{
    PeerLinkReader::Item item;
    int type;
    QString text;
};

// Feeds a reader the way a socket does: bytes arrive in pieces.
class Feed
{
public:
    // The buffer is opened read-only over data, which push keeps appending to, and the reader
    // takes all its bytes from that buffer.
    Feed()
    {
        buffer.setBuffer(&data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }

    // Appends the new bytes and runs one read over everything still unread, returning the reader's
    // outcome. Events accumulate across pushes. An empty push only resumes reading what is already
    // buffered, which readsInTurns relies on.
    PeerLinkReader::Outcome push(const QByteArray &bytes)
    {
        // The read position is saved before the append and restored after it, so the reader
        // resumes at the first byte it has not consumed rather than at a moved offset.
        const qint64 position = buffer.pos();
        data.append(bytes);
        buffer.seek(position);
        return reader.read(
            [this](PeerLinkReader::Item item, int type, const QString &text) {
                // A long text's UTF-8, decoded here for the comparison.
                events.append({item, type, item == PeerLinkReader::Item::LongText
                                                   ? QString::fromUtf8(reader.takeUndecoded()) : text});
                return true;
            },
            turn);
    }

    // Owned by the feed and only ever grown, so every byte pushed during a test stays in it.
    QByteArray data;
    QBuffer buffer;
    PeerLinkReader reader;
    // Default-constructed. Tests set maxItems, admit or decodeAtMost on it before the first push.
    PeerLinkReader::Turn turn;
    QList<Event> events;
};

// Hand-written CBOR given as hex digits, so rows can hold bytes that no encoder would produce.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

} // namespace

class TestPeerWire : public QObject
{
    Q_OBJECT

private slots:
    void readsGreetingAndMessages();
    void readsTheSameStreamSplitAtEveryByte();
    void readsAChunkedTextOnce();
    void peerClosingItsArrayEndsTheStream();
    void nullGreetingGivesAnEmptyText();
    void incompleteMessageIsReported();
    void rejectsMalformedInput_data();
    void rejectsMalformedInput();
    void acceptsATextOfExactlyTheCap();
    void readsInTurns();
    void waitsForRoomBeforeTakingAText();
    void handsLongTextsOnUndecoded_data();
    void handsLongTextsOnUndecoded();
    void announcementBytes_data();
    void announcementBytes();
    void decodesAnnouncements_data();
    void decodesAnnouncements();
};

// The whole stream is pushed at once. The outcome is NeedMoreData because the outer array is never
// closed. The six maps give six events, with null messages of type 1 and 2 read as ping and pong.
void TestPeerWire::readsGreetingAndMessages()
{
    Feed feed;
    const QByteArray stream = Cbor::greeting("Tavrin Integration: till-2") + Cbor::message(14, "a|b|true")
                              + Cbor::nullMessage(1) + Cbor::nullMessage(2) + Cbor::message(3, "again")
                              + Cbor::message(44, "false");
    // Every item is delivered before the reader reports that it needs more.
    QCOMPARE(feed.push(stream), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.reader.state(), Ready);
    QCOMPARE(feed.events.size(), 6);
    QCOMPARE(feed.events[0].item, PeerLinkReader::Item::Greeting);
    QCOMPARE(feed.events[0].text, QStringLiteral("Tavrin Integration: till-2"));
    QCOMPARE(feed.events[1].item, PeerLinkReader::Item::Message);
    QCOMPARE(feed.events[1].type, 14);
    QCOMPARE(feed.events[1].text, QStringLiteral("a|b|true"));
    QCOMPARE(feed.events[2].item, PeerLinkReader::Item::Ping);
    QCOMPARE(feed.events[3].item, PeerLinkReader::Item::Pong);
    // A greeting after the first is an ordinary message.
    QCOMPARE(feed.events[4].item, PeerLinkReader::Item::Message);
    QCOMPARE(feed.events[4].type, 3);
    QCOMPARE(feed.events[5].type, 44);
}

// Each push carries one byte and must return NeedMoreData. The 300-byte text must still arrive
// whole, as one event, exactly as if read in one piece.
void TestPeerWire::readsTheSameStreamSplitAtEveryByte()
{
    Feed feed;
    const QByteArray longText(300, 'x');
    const QByteArray stream = Cbor::greeting("g") + Cbor::message(37, longText) + Cbor::message(36, "true|ok");
    for (char byte : stream)
        QCOMPARE(feed.push(QByteArray(1, byte)), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.events.size(), 3);
    QCOMPARE(feed.events[1].text, QString::fromLatin1(longText));
    QCOMPARE(feed.events[2].text, QStringLiteral("true|ok"));
}

// The split falls inside the indefinite-length text, so the first push delivers no event. The
// second push completes the text and yields one event with the pieces joined.
void TestPeerWire::readsAChunkedTextOnce()
{
    Feed feed;
    // {35: (_ "abc", "dé")}
    const QByteArray chunked = hex("a11823") + hex("7f") + Cbor::text("abc") + Cbor::text("d\xc3\xa9") + hex("ff");
    feed.push(Cbor::greeting("g"));
    QCOMPARE(feed.push(chunked.left(6)), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.events.size(), 1);
    QCOMPARE(feed.push(chunked.mid(6)), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.events.size(), 2);
    QCOMPARE(feed.events[1].type, 35);
    QCOMPARE(feed.events[1].text, QString::fromUtf8("abcd\xc3\xa9"));
}

// Closing the outer array gives StreamClosed, and the two maps before it are still delivered.
void TestPeerWire::peerClosingItsArrayEndsTheStream()
{
    Feed feed;
    QCOMPARE(feed.push(Cbor::greeting("g") + Cbor::message(35, "?") + Cbor::streamEnd()),
             PeerLinkReader::Outcome::StreamClosed);
    QCOMPARE(feed.events.size(), 2);
}

// A null first map counts as the greeting, and its text is a null QString.
void TestPeerWire::nullGreetingGivesAnEmptyText()
{
    Feed feed;
    feed.push(Cbor::streamStart() + Cbor::nullMessage(3));
    QCOMPARE(feed.reader.state(), Ready);
    QCOMPARE(feed.events.size(), 1);
    QCOMPARE(feed.events[0].text, QString());
}

// isInsideMessage is true only between the first and last byte of a map. Here that is after four
// of its bytes and before the rest.
void TestPeerWire::incompleteMessageIsReported()
{
    Feed feed;
    feed.push(Cbor::greeting("g"));
    QVERIFY(!feed.reader.isInsideMessage());
    const QByteArray message = Cbor::message(14, "from|to|false");
    feed.push(message.left(4));
    QVERIFY(feed.reader.isInsideMessage());
    feed.push(message.mid(4));
    QVERIFY(!feed.reader.isInsideMessage());
    QCOMPARE(feed.events.size(), 2);
}

// Each row holds malformed bytes and the number of events delivered before the rejection. Rows
// built on greeted expect 1, the greeting. The others fail at or before the greeting and expect 0.
void TestPeerWire::rejectsMalformedInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("eventsBefore");

    const QByteArray greeted = Cbor::greeting("g");
    QTest::newRow("map instead of the array") << Cbor::message(3, "g") << 0;
    QTest::newRow("text instead of the array") << Cbor::text("hello") << 0;
    QTest::newRow("first map is not a greeting") << Cbor::streamStart() + Cbor::message(14, "x") << 0;
    QTest::newRow("map of two pairs") << greeted + hex("a20e6178") + hex("0f6179") << 1;
    QTest::newRow("map of no pair") << greeted + hex("a0") << 1;
    QTest::newRow("map of indefinite length") << greeted + hex("bf0e6178ff") << 1;
    QTest::newRow("element that is not a map") << greeted + Cbor::text("x") << 1;
    QTest::newRow("text key") << greeted + hex("a1") + Cbor::text("k") + Cbor::text("v") << 1;
    QTest::newRow("negative key") << greeted + hex("a120") + Cbor::text("v") << 1;
    QTest::newRow("key 0") << greeted + hex("a100") + Cbor::text("v") << 1;
    QTest::newRow("key 4, the no-type marker") << greeted + hex("a104") + Cbor::text("v") << 1;
    QTest::newRow("key 256") << greeted + hex("a1190100") + Cbor::text("v") << 1;
    QTest::newRow("key beyond 32 bits") << greeted + hex("a11b0000000100000000") + Cbor::text("v") << 1;
    QTest::newRow("integer value") << greeted + hex("a10e01") << 1;
    QTest::newRow("byte-string value") << greeted + hex("a10e4178") << 1;
    QTest::newRow("array value") << greeted + hex("a10e8161") << 1;
    QTest::newRow("tagged value") << greeted + hex("a10ec0") + Cbor::text("v") << 1;
    QTest::newRow("true value") << greeted + hex("a10ef5") << 1;
    QTest::newRow("float value") << greeted + hex("a10ef90000") << 1;
    QTest::newRow("break inside a map") << greeted + hex("a10eff") << 1;
    QTest::newRow("invalid UTF-8") << greeted + hex("a10e62c328") << 1;
    // Only the head is sent, with no content. Rejection must follow from the declared length
    // alone, before any text bytes arrive.
    QTest::newRow("declared text beyond the cap")
        << greeted + hex("a10e") + Cbor::head(3, PeerLinkReader::maxTextBytes + 1) << 1;
    QTest::newRow("declared text of 2^64-1 bytes") << greeted + hex("a10e7bffffffffffffffff") << 1;
    // Each chunk alone is within the cap, and the row is rejected on the pieces together.
    QTest::newRow("chunks growing beyond the cap")
        << greeted + hex("a10e7f") + Cbor::text(QByteArray(PeerLinkReader::maxTextBytes / 2, 'a'))
               + Cbor::text(QByteArray(PeerLinkReader::maxTextBytes / 2, 'b')) + Cbor::text("c") << 1;
    QTest::newRow("greeting beyond its cap")
        << Cbor::greeting(QByteArray(PeerLinkReader::maxGreetingBytes + 1, 'g')) << 0;
    QTest::newRow("reserved additional information") << greeted + hex("1c") << 1;
}

// Rejection is final. A valid message pushed afterwards still gives Rejected and no new event, and
// rejection() keeps a non-empty reason.
void TestPeerWire::rejectsMalformedInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, eventsBefore);
    Feed feed;
    QCOMPARE(feed.push(bytes), PeerLinkReader::Outcome::Rejected);
    QCOMPARE(feed.events.size(), eventsBefore);
    QVERIFY(!feed.reader.rejection().isEmpty());
    // Nothing more is read from a rejected stream, not even good messages.
    QCOMPARE(feed.push(Cbor::message(35, "?")), PeerLinkReader::Outcome::Rejected);
    QCOMPARE(feed.events.size(), eventsBefore);
}

// This is the boundary next to the declared text beyond the cap: exactly maxTextBytes bytes is
// still accepted.
void TestPeerWire::acceptsATextOfExactlyTheCap()
{
    Feed feed;
    const QByteArray text(PeerLinkReader::maxTextBytes, 'z');
    QCOMPARE(feed.push(Cbor::greeting("g") + Cbor::message(37, text)), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.events.size(), 2);
    QCOMPARE(feed.events[1].text.size(), text.size());
}

// The stream holds six items: one greeting, four pings and one message. With maxItems 2, pushes
// deliver 2, 4 and then 6 events, each ending with TurnUsed. A fourth push finds nothing left and
// returns NeedMoreData.
void TestPeerWire::readsInTurns()
{
    Feed feed;
    feed.turn.maxItems = 2;
    const QByteArray stream = Cbor::greeting("g") + Cbor::nullMessage(1).repeated(4) + Cbor::message(35, "?");
    QCOMPARE(feed.push(stream), PeerLinkReader::Outcome::TurnUsed);
    QCOMPARE(feed.events.size(), 2);
    QCOMPARE(feed.push({}), PeerLinkReader::Outcome::TurnUsed);
    QCOMPARE(feed.events.size(), 4);
    QCOMPARE(feed.push({}), PeerLinkReader::Outcome::TurnUsed);
    QCOMPARE(feed.events.size(), 6);
    QCOMPARE(feed.push({}), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.events.size(), 6);
    QCOMPARE(feed.events[5].type, 35);
    QCOMPARE(feed.events[5].text, QStringLiteral("?"));
}

// admit is asked with a text's declared byte count before the text is taken. It refuses anything
// of 100 bytes or more until room is set, while the short greeting passes.
void TestPeerWire::waitsForRoomBeforeTakingAText()
{
    Feed feed;
    QList<qsizetype> asked;
    bool room = false;
    feed.turn.admit = [&](qsizetype bytes) {
        asked.append(bytes);
        return room || bytes < 100;
    };
    const QByteArray text(1000, 't');
    // Only 20 bytes of the message have arrived, yet the reader already asks about all 1000 and
    // stops with NoRoom, after the greeting only.
    QCOMPARE(feed.push(Cbor::greeting("g") + Cbor::message(37, text).left(20)), PeerLinkReader::Outcome::NoRoom);
    QCOMPARE(feed.events.size(), 1);
    // The value asked about is the declared size, not the bytes received so far.
    QCOMPARE(asked.last(), 1000);
    // Asked for the same bytes again, before all of them have arrived.
    room = true;
    // Once admitted, the reader waits for the whole 1000-byte piece, and awaitedPieceBytes reports
    // it while only 520 bytes are in.
    QCOMPARE(feed.push(Cbor::message(37, text).mid(20, 500)), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.reader.awaitedPieceBytes(), 1000);
    QCOMPARE(feed.push(Cbor::message(37, text).mid(520) + Cbor::message(35, "?")), PeerLinkReader::Outcome::NeedMoreData);
    QCOMPARE(feed.events.size(), 3);
    QCOMPARE(feed.events[1].text, QString::fromLatin1(text));
    // After the piece and the following message are read, nothing is awaited any more.
    QCOMPARE(feed.reader.awaitedPieceBytes(), 0);
}

// Each row holds a message pushed after a greeting with decodeAtMost 4, the text expected from it,
// and whether it must come as LongText.
void TestPeerWire::handsLongTextsOnUndecoded_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("undecoded");
    // Eight bytes is over the limit of 4, while four bytes, exactly at it, is still decoded.
    QTest::newRow("one piece over the limit") << Cbor::message(37, "abcdefgh") << "abcdefgh" << true;
    QTest::newRow("one piece at the limit") << Cbor::message(37, "abcd") << "abcd" << false;
    // {37: (_ "ab", "cdé", "f")}: decoded until the third piece would pass the limit.
    QTest::newRow("pieces passing the limit")
        << hex("a11825") + hex("7f") + Cbor::text("ab") + Cbor::text("c\xc3\xa9") + Cbor::text("f") + hex("ff")
        << QStringLiteral("abc\u00e9f") << true;
    // Whatever a ping carries is not kept.
    QTest::newRow("a ping with a long text") << Cbor::message(1, "abcdefgh") << QString() << false;
}

// The greeting is decoded in full although it is longer than the limit. After a long text, the
// next short message comes as an ordinary decoded message again.
void TestPeerWire::handsLongTextsOnUndecoded()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    QFETCH(bool, undecoded);
    Feed feed;
    feed.turn.decodeAtMost = 4;
    // Byte by byte, then a short message: the next one is decoded again.
    feed.push(Cbor::greeting("a greeting longer than the limit"));
    for (char byte : message + Cbor::message(35, "?"))
        feed.push(QByteArray(1, byte));
    QCOMPARE(feed.events.size(), 3);
    QCOMPARE(feed.events[0].text, QStringLiteral("a greeting longer than the limit"));
    QCOMPARE(feed.events[1].item == PeerLinkReader::Item::LongText, undecoded);
    QCOMPARE(feed.events[1].text, text);
    QCOMPARE(feed.events[2].item, PeerLinkReader::Item::Message);
    QCOMPARE(feed.events[2].text, QStringLiteral("?"));
    // Feed's callback took the undecoded bytes when the event arrived, so nothing is left over.
    QVERIFY(feed.reader.takeUndecoded().isEmpty());
}

// Each row pairs a port with its expected announcement. The rows sit on both sides of the points
// where a CBOR integer head grows, 23/24 and 255/256, so the shortest form is checked.
void TestPeerWire::announcementBytes_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("10000") << 10000 << hex("81192710");
    QTest::newRow("23") << 23 << hex("8117");
    QTest::newRow("24") << 24 << hex("811818");
    QTest::newRow("255") << 255 << hex("8118ff");
    QTest::newRow("256") << 256 << hex("81190100");
    QTest::newRow("65535") << 65535 << hex("8119ffff");
    // Encoding accepts 0, while decoding the same bytes gives no port (row "[0]").
    QTest::newRow("0, a server that cannot listen") << 0 << hex("8100");
}

void TestPeerWire::announcementBytes()
{
    QFETCH(int, port);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DiscoveryDatagram::encode(quint16(port)), bytes);
}

// Only a one-element array holding an unsigned integer from 1 to 65535 is expected to decode.
// Either integer width is accepted.
void TestPeerWire::decodesAnnouncements_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("port"); // -1: ignored

    QTest::newRow("[10000]") << hex("81192710") << 10000;
    QTest::newRow("[23]") << hex("8117") << 23;
    QTest::newRow("[10000] in the long integer form") << hex("811a00002710") << 10000;
    QTest::newRow("[10000, 1]") << hex("82192710" "01") << -1;
    QTest::newRow("[\"10000\"]") << QByteArray(1, char(0x81)) + Cbor::text("10000") << -1;
    QTest::newRow("[]") << hex("80") << -1;
    QTest::newRow("indefinite array") << hex("9f192710ff") << -1;
    QTest::newRow("bare integer") << hex("192710") << -1;
    QTest::newRow("[-1]") << hex("8120") << -1;
    QTest::newRow("[0]") << hex("8100") << -1;
    QTest::newRow("[70000]") << hex("811a00011170") << -1;
    QTest::newRow("trailing byte") << hex("8119271000") << -1;
    QTest::newRow("truncated") << hex("811927") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    // A valid announcement followed by maxSize zero bytes, so the datagram as a whole is longer
    // than maxSize.
    QTest::newRow("oversized") << hex("81192710") + QByteArray(DiscoveryDatagram::maxSize, 0) << -1;
}

// A port of -1 requires decode to return no value. Any other port must be returned exactly.
void TestPeerWire::decodesAnnouncements()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, port);
    const auto decoded = DiscoveryDatagram::decode(bytes);
    if (port < 0) {
        QVERIFY(!decoded.has_value());
    } else {
        QVERIFY(decoded.has_value());
        QCOMPARE(int(*decoded), port);
    }
}

TAVRIN_TEST_CORE_MAIN(TestPeerWire)
#include "test_peer_wire.moc"
