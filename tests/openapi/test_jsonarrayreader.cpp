// The element-by-element reader of JSON array replies against Qt's parser of
// the whole text: the same elements in the same order, and for anything
// that is no array the same verdict, error kind and offset.
#include "openapi/core/jsonarrayreader.h"

#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using OpenApi::JsonArrayReader;

namespace {

// Gathers everything one call of JsonArrayReader::read produces. The outcome starts as NotJson and
// the error starts as zero (NoError at offset 0), so each field only differs from these when the
// reader sets it.
struct Reading
{
    JsonArrayReader::Outcome outcome = JsonArrayReader::NotJson;
    QJsonArray elements;
    QJsonParseError error{};
};

// Appends each element as the callback receives it, so r.elements keeps the order of delivery, and
// the test compares that order with whole.array().
Reading readByElement(const QByteArray &text)
{
    Reading r;
    r.outcome = JsonArrayReader::read(text, [&r](const QJsonValue &element) { r.elements.append(element); }, &r.error);
    return r;
}

// Wraps inner in depth brackets on each side, for example nested(2, "1") gives "[[1]]".
QByteArray nested(int depth, const QByteArray &inner)
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

class TestJsonArrayReader : public QObject
{
    Q_OBJECT

private slots:
    // Arrays must match Qt element for element. The other rows (objects, scalars, markup, cut-off
    // or malformed text) are compared only on outcome, error kind and offset.
    void readsAsTheWholeDocument_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("empty array, blanks") << QByteArray(" \r\n\t[ \n ]\n ");
        QTest::newRow("objects") << QByteArray(R"([{"a": 1, "b": "x"}, {"b": [1, {"c": null}]}])");
        QTest::newRow("pretty printed")
            << QJsonDocument(QJsonArray{QJsonObject{{"k", 1.5}}, QJsonObject{{"k", "v"}}}).toJson(QJsonDocument::Indented);
        QTest::newRow("scalars") << QByteArray(R"([1, -2.5e3, true, false, null, "t", 12345678901234567890])");
        QTest::newRow("scalars without blanks") << QByteArray(R"([1,"a",null,{"x":[]},[],true])");
        // As JSON this reads [{"a": "]}\"[{,", "b\"]": "\\"}, "\\\"", "[{"]. The brackets, commas
        // and escaped quotes inside strings must not be taken as structure, and neither may a
        // backslash that ends a string.
        QTest::newRow("brackets and quotes in texts")
            << QByteArray("[{\"a\": \"]}\\\"[{,\", \"b\\\"]\": \"\\\\\"}, \"\\\\\\\"\", \"[{\"]");
        QTest::newRow("escapes and unicode") << QByteArray("[{\"n\": \"\\u00e9\\ud83d\\ude00\\n\\t\\/\"}, \"Zo\xC3\xAB \xE2\x9C\x93\"]");
        QTest::newRow("duplicate keys") << QByteArray(R"([{"a": 1, "a": 2}])");
        // Whatever Qt decides about a leading UTF-8 byte-order mark, the reader must decide the
        // same.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[{\"a\": 1}]");
        // These two rows sit on either side of 1024 levels. The reader must give Qt's verdict at
        // both depths, whichever verdict that is.
        QTest::newRow("nested to the parser's limit") << nested(1024, "1");
        QTest::newRow("one deeper than the limit") << nested(1025, "1");
        QTest::newRow("an object") << QByteArray(R"({"a": [1, 2]})");
        QTest::newRow("an object after blanks") << QByteArray("  {}  ");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("blanks only") << QByteArray("   ");
        QTest::newRow("a number") << QByteArray("42");
        QTest::newRow("a page") << QByteArray("<html><body>Bad gateway</body></html>");
        QTest::newRow("cut off in an element") << QByteArray("[{\"a\": 1}, {\"b\": \"xy");
        QTest::newRow("cut off after an element") << QByteArray(R"([{"a": 1},)");
        QTest::newRow("cut off before the end") << QByteArray(R"([{"a": 1})");
        QTest::newRow("trailing comma") << QByteArray("[1, 2,]");
        QTest::newRow("leading comma") << QByteArray("[,1]");
        QTest::newRow("missing comma") << QByteArray(R"([{"a": 1} {"a": 2}])");
        QTest::newRow("two arrays") << QByteArray("[1][2]");
        QTest::newRow("garbage after the end") << QByteArray("[1] x");
        QTest::newRow("mismatched brackets") << QByteArray(R"([{"a": [1}], 2])");
        QTest::newRow("a bad element after good ones") << QByteArray(R"([{"a": 1}, {"a": tru}, {"a": 3}])");
        QTest::newRow("a bad scalar") << QByteArray("[1, 0x1F]");
        QTest::newRow("a control character in a text") << QByteArray("[\"a\x01\"]");
        QTest::newRow("an unclosed text") << QByteArray("[\"abc]");
        // The explicit size 4 keeps the NUL in the text. Without a size, the constructor stops at
        // the NUL and the row would be plain "[1]".
        QTest::newRow("a NUL after the array") << QByteArray("[1]\0", 4);
    }

    // Error kind and offset are compared for every row, valid arrays included, where Qt reports no
    // error.
    void readsAsTheWholeDocument()
    {
        QFETCH(QByteArray, text);
        QJsonParseError wholeError{};
        const QJsonDocument whole = QJsonDocument::fromJson(text, &wholeError);
        const Reading r = readByElement(text);
        QCOMPARE(r.error.error, wholeError.error);
        QCOMPARE(r.error.offset, wholeError.offset);
        if (whole.isArray()) {
            QCOMPARE(r.outcome, JsonArrayReader::Array);
            QCOMPARE(r.elements, whole.array());
        } else {
            // Any text that Qt reads as neither an array nor an object must come back as NotJson,
            // whatever the error.
            QCOMPARE(r.outcome, whole.isObject() ? JsonArrayReader::Object : JsonArrayReader::NotJson);
        }
    }

    // Elements are handed over one at a time, as they are read: the first
    // comes before the reader has seen the rest of the text.
    void takesElementsInOrderBeforeTheEnd()
    {
        QStringList seen;
        // The text is cut off inside the fourth object, so the read as a whole fails.
        const QByteArray text = R"([{"n": "a"}, {"n": "b"}, {"n": "c"}, {"n": )";
        const auto outcome = JsonArrayReader::read(
            text, [&seen](const QJsonValue &element) { seen << element.toObject().value("n").toString(); });
        QCOMPARE(outcome, JsonArrayReader::NotJson);
        // The three complete objects reached the callback even though the outcome is NotJson. This
        // shows they were handed over before the failure was found.
        QCOMPARE(seen, (QStringList{"a", "b", "c"}));
    }
};

TAVRIN_TEST_CORE_MAIN(TestJsonArrayReader)

#include "test_jsonarrayreader.moc"
