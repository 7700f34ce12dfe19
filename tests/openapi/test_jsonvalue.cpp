/*
 * Checks the JSON conversions of the DoraVarezoreDuvu and TavrinEXCloud clients against one shared
 * table. Dvd and Cloud put each client's fromJsonValue and toJsonValue behind the same static
 * names. readAs then picks the C++ type named in a row and reads into it, starting from the row's
 * start value. Comparing the value after the read with that start shows whether a failed read left
 * the target alone or reset it. row adds each case once per client that has the overload, and
 * overloadsByClient pins which overloads each client has. QtTest runs the slots in declaration
 * order, so the two-thread date conversion is the first conversion either client performs.
 */
#include "openapi/jsonvalue.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(QJsonValue::Type)

namespace {

// A model that counts how it is read, for each client's base.
template <class Base>
struct CountingModel : Base
{
    // Counts calls of fromJsonObject, so the test can show that input which is not an object never
    // reaches the model.
    int reads = 0;
    // Returned by isValid. The test sets it to false to see that read then reports failure even
    // though fromJsonObject ran.
    bool valid = true;
    QJsonObject seen;
    void fromJsonObject(QJsonObject json) override
    {
        ++reads;
        seen = json;
    }
    // A fixed object, so Client::write(model) can be checked to go through this override.
    QJsonObject asJsonObject() const override { return QJsonObject{{"n", 1}}; }
    bool isValid() const override { return valid; }
};

// Each client's conversions behind one interface, so one table drives both;
// an overload a client does not carry is reported as absent.
struct Dvd
{
    static constexpr const char *name = "dvd";
    template <class T>
    static constexpr bool hasRead = requires(T &v, const QJsonValue &j) { DoraVarezoreDuvu::fromJsonValue(v, j); };
    template <class T>
    static bool read(T &v, const QJsonValue &j) { return DoraVarezoreDuvu::fromJsonValue(v, j); }
    template <class T>
    static QJsonValue write(const T &v) { return DoraVarezoreDuvu::toJsonValue(v); }
    using Model = CountingModel<DoraVarezoreDuvu::DoraVarezoreDuvuObject>;
};

struct Cloud
{
    static constexpr const char *name = "cloud";
    template <class T>
    static constexpr bool hasRead = requires(T &v, const QJsonValue &j) { TavrinEXCloud::fromJsonValue(v, j); };
    template <class T>
    static bool read(T &v, const QJsonValue &j) { return TavrinEXCloud::fromJsonValue(v, j); }
    template <class T>
    static QJsonValue write(const T &v) { return TavrinEXCloud::toJsonValue(v); }
    using Model = CountingModel<TavrinEXCloud::TVXC_Object>;
};

// Reads json into a T that starts as `start`; the value after the read goes
// to `after` as a QVariant.
template <class Client, class T>
bool readInto(const QVariant &start, const QJsonValue &json, QVariant &after)
{
    // The value after the read is passed back whether or not the read succeeded. For example,
    // date-time rows expect QDateTime() after bad text but the untouched start value after a
    // number.
    T value = start.value<T>();
    const bool ok = Client::read(value, json);
    after = QVariant::fromValue(value);
    return ok;
}

// Returns the client's verdict for the named type. carried ends false only when no branch matched,
// which covers type names whose overload the client lacks.
template <class Client>
bool readAs(const QString &type, const QVariant &start, const QJsonValue &json, QVariant &after, bool &carried)
{
    carried = true;
    if (type == "QString") return readInto<Client, QString>(start, json, after);
    if (type == "qint32") return readInto<Client, qint32>(start, json, after);
    if (type == "double") return readInto<Client, double>(start, json, after);
    if (type == "bool") return readInto<Client, bool>(start, json, after);
    if (type == "QDateTime") return readInto<Client, QDateTime>(start, json, after);
    // if constexpr keeps the call to a missing overload from being instantiated, which would
    // otherwise fail to compile, for example Dvd with float.
    if constexpr (Client::template hasRead<qint64>) {
        if (type == "qint64") return readInto<Client, qint64>(start, json, after);
    }
    if constexpr (Client::template hasRead<float>) {
        if (type == "float") return readInto<Client, float>(start, json, after);
    }
    if constexpr (Client::template hasRead<QDate>) {
        if (type == "QDate") return readInto<Client, QDate>(start, json, after);
    }
    carried = false;
    return false;
}

// Local time in the pinned zone, so made after the test environment is set.
QDateTime localMorning()
{
    return QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::LocalTime);
}

} // namespace

class TestJsonValue : public QObject
{
    Q_OBJECT

    enum Clients { Both, DvdOnly, CloudOnly };

    // Adds the row once per client that carries the overload.
    static void row(Clients clients, const char *name, const char *type, const QJsonValue &json,
                    const QVariant &start, bool ok, const QVariant &after)
    {
        // For Both, this adds two rows, named "dvd: name" and "cloud: name". DvdOnly and CloudOnly
        // skip the other client.
        for (const char *client : {"dvd", "cloud"}) {
            if ((clients == DvdOnly && qstrcmp(client, "cloud") == 0) || (clients == CloudOnly && qstrcmp(client, "dvd") == 0))
                continue;
            QTest::addRow("%s: %s", client, name) << QString::fromLatin1(client) << QString::fromLatin1(type)
                                                  << json << start << ok << after;
        }
    }

private slots:
    // First, while neither client's settings exist yet.
    void firstDateConversionFromTwoThreads()
    {
        // Each thread increments ready and then spins until both have, so the two first
        // conversions start as close together as possible.
        std::atomic<int> ready{0};
        QDateTime dvd, cloud;
        bool dvdOk = false, cloudOk = false;
        auto wait = [&ready] {
            ++ready;
            while (ready.load() < 2) {}
        };
        std::thread one([&] { wait(); dvdOk = DoraVarezoreDuvu::fromJsonValue(dvd, QJsonValue("2024-03-01T09:30:00")); });
        std::thread two([&] { wait(); cloudOk = TavrinEXCloud::fromJsonValue(cloud, QJsonValue("2024-03-01T09:30:00.250")); });
        one.join();
        two.join();
        QVERIFY(dvdOk);
        QVERIFY(cloudOk);
        QCOMPARE(dvd, localMorning());
        QCOMPARE(cloud, localMorning().addMSecs(250));
        // Each client's instance() gives the same object on repeated calls, while the two clients'
        // objects are distinct.
        QVERIFY(DoraVarezoreDuvu::SerializerSettings::instance() == DoraVarezoreDuvu::SerializerSettings::instance());
        QVERIFY(static_cast<const void *>(DoraVarezoreDuvu::SerializerSettings::instance())
                != static_cast<const void *>(TavrinEXCloud::SerializerSettings::instance()));
        // The Cloud read of a text with milliseconds succeeded while no date-time format was set.
        QVERIFY(!TavrinEXCloud::SerializerSettings::instance()->dateTimeFormat().formatSet);
    }

    void fromJsonValueTable_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("after");

        // Every start value differs from every expected success, so a row expecting the start
        // value proves the target was left untouched.
        const QVariant oldText("old");
        const QJsonValue null(QJsonValue::Null), undefined(QJsonValue::Undefined);
        const QJsonValue array(QJsonArray{1}), object(QJsonObject{{"a", 1}});

        row(Both, "text from text", "QString", "abc", oldText, true, "abc");
        row(Both, "text from true", "QString", true, oldText, true, "true");
        row(Both, "text from 0.1", "QString", 0.1, oldText, true, "0.1");
        row(Both, "text from 2.5", "QString", 2.5, oldText, true, "2.5");
        row(Both, "text from 1234567 (changed)", "QString", 1234567, oldText, true, "1234567");
        // 2^53 must be written out in full, without an exponent. The same holds for 1e21 below.
        row(Both, "text from 2^53 (changed)", "QString", 9007199254740992.0, oldText, true, "9007199254740992");
        row(Both, "text from 1e21 (changed)", "QString", 1e21, oldText, true, "1000000000000000000000");
        // 0.1 + 0.2 is not exactly 0.3 as a double, and the expected text keeps the digits that
        // tell it apart.
        row(Both, "text from 0.1+0.2 (changed)", "QString", 0.1 + 0.2, oldText, true, "0.30000000000000004");
        row(Both, "text from 1.5e-7", "QString", 1.5e-7, oldText, true, "1.5e-07");
        row(Both, "text from -0", "QString", -0.0, oldText, true, "0");
        row(Both, "text from array", "QString", array, oldText, false, oldText);
        row(Both, "text from object", "QString", object, oldText, false, oldText);
        row(Both, "text from null", "QString", null, oldText, false, oldText);
        row(Both, "text from undefined", "QString", undefined, oldText, false, oldText);

        const QVariant oldInt(-7);
        row(Both, "int32 from 3", "qint32", 3, oldInt, true, 3);
        // -2147483648 is INT_MIN and is accepted. 2147483648, one above INT_MAX, is refused.
        row(Both, "int32 from -2147483648", "qint32", -2147483648.0, oldInt, true, INT_MIN);
        row(Both, "int32 from 3.5 (changed)", "qint32", 3.5, oldInt, false, oldInt);
        row(Both, "int32 from 2147483648 (changed)", "qint32", 2147483648.0, oldInt, false, oldInt);
        row(Both, "int32 from text 12 (changed)", "qint32", "12", oldInt, true, 12);
        row(Both, "int32 from text -12 (changed)", "qint32", "-12", oldInt, true, -12);
        row(Both, "int32 from text 12.0 (changed)", "qint32", "12.0", oldInt, false, oldInt);
        row(Both, "int32 from text 2147483648 (changed)", "qint32", "2147483648", oldInt, false, oldInt);
        row(Both, "int32 from text abc (changed)", "qint32", "abc", oldInt, false, oldInt);
        row(Both, "int32 from empty text (changed)", "qint32", "", oldInt, false, oldInt);
        row(Both, "int32 from true (changed)", "qint32", true, oldInt, false, oldInt);
        row(Both, "int32 from null", "qint32", null, oldInt, false, oldInt);
        row(Both, "int32 from array", "qint32", array, oldInt, false, oldInt);
        row(Both, "int32 from object", "qint32", object, oldInt, false, oldInt);

        const QVariant oldLong(qint64(-7));
        row(DvdOnly, "int64 from text 42", "qint64", "42", oldLong, true, qint64(42));
        // 9007199254740993 is 2^53 + 1 and cannot be held in a double. Read from text, it must
        // stay exact.
        row(DvdOnly, "int64 from text 9007199254740993", "qint64", "9007199254740993", oldLong, true, qint64(9007199254740993LL));
        // Halves go up, so 2.5 gives 3 and -2.5 gives -2.
        row(DvdOnly, "int64 from 2.5", "qint64", 2.5, oldLong, true, qint64(3));
        row(DvdOnly, "int64 from -2.5", "qint64", -2.5, oldLong, true, qint64(-2));
        row(DvdOnly, "int64 from true", "qint64", true, oldLong, true, qint64(1));
        row(DvdOnly, "int64 from false", "qint64", false, oldLong, true, qint64(0));
        row(DvdOnly, "int64 from text abc (changed)", "qint64", "abc", oldLong, false, oldLong);
        // 1e19 lies above the qint64 maximum of about 9.22e18, so it is refused.
        row(DvdOnly, "int64 from 1e19 (changed)", "qint64", 1e19, oldLong, false, oldLong);
        row(DvdOnly, "int64 from null", "qint64", null, oldLong, false, oldLong);
        row(DvdOnly, "int64 from object", "qint64", object, oldLong, false, oldLong);

        const QVariant oldDouble(-7.5);
        row(Both, "double from 1.5", "double", 1.5, oldDouble, true, 1.5);
        row(Both, "double from text 1.5", "double", "1.5", oldDouble, false, oldDouble);
        row(Both, "double from true", "double", true, oldDouble, false, oldDouble);
        row(Both, "double from null", "double", null, oldDouble, false, oldDouble);

        const QVariant oldFloat(-7.5f);
        // The expected value is the double 0.1 rounded to float.
        row(CloudOnly, "float from 0.1", "float", 0.1, oldFloat, true, 0.1f);
        row(CloudOnly, "float from text", "float", "0.1", oldFloat, false, oldFloat);

        row(Both, "bool from false", "bool", false, QVariant(true), true, false);
        // Only JSON booleans are read as bool. Neither 1 nor the text "true" counts.
        row(Both, "bool from 1", "bool", 1, QVariant(true), false, true);
        row(Both, "bool from text true", "bool", "true", QVariant(false), false, false);
        row(Both, "bool from null", "bool", null, QVariant(true), false, true);

        const QVariant oldMoment(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
        row(Both, "date-time with ms and Z", "QDateTime", "2024-03-01T09:30:00.123Z", oldMoment, true,
            QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0, 123), Qt::UTC));
        row(Both, "date-time local", "QDateTime", "2024-03-01T09:30:00", oldMoment, true, localMorning());
        // The +02:00 offset is kept as 7200 seconds from UTC.
        row(Both, "date-time with offset", "QDateTime", "2024-03-01T09:30:00+02:00", oldMoment, true,
            QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::OffsetFromUTC, 7200));
        // Unparsable text resets the target to an invalid QDateTime, whereas the number and null
        // rows keep the start value.
        row(Both, "date-time yesterday", "QDateTime", "yesterday", oldMoment, false, QDateTime());
        row(Both, "date-time 2024-13-45", "QDateTime", "2024-13-45T99:00:00", oldMoment, false, QDateTime());
        row(Both, "date-time empty text", "QDateTime", "", oldMoment, false, QDateTime());
        row(Both, "date-time from number", "QDateTime", 1709285400, oldMoment, false, oldMoment);
        row(Both, "date-time from null", "QDateTime", null, oldMoment, false, oldMoment);

        const QVariant oldDay(QDate(2000, 1, 1));
        row(CloudOnly, "date", "QDate", "2024-03-01", oldDay, true, QDate(2024, 3, 1));
        // A date-time text still yields its date part.
        row(CloudOnly, "date of a date-time text", "QDate", "2024-03-01T09:30:00", oldDay, true, QDate(2024, 3, 1));
        row(CloudOnly, "date garbage", "QDate", "01/03/2024", oldDay, false, QDate());
        row(CloudOnly, "date from number", "QDate", 20240301, oldDay, false, oldDay);
    }

    void fromJsonValueTable()
    {
        QFETCH(QString, client);
        QFETCH(QString, type);
        QFETCH(QJsonValue, json);
        QFETCH(QVariant, start);
        QFETCH(bool, ok);
        QFETCH(QVariant, after);

        QVariant value;
        bool carried = false;
        const bool answer = client == "dvd" ? readAs<Dvd>(type, start, json, value, carried)
                                            : readAs<Cloud>(type, start, json, value, carried);
        // This fails if row() added a client for a type that client's read does not cover.
        QVERIFY2(carried, "the client lacks the overload");
        QCOMPARE(answer, ok);
        QCOMPARE(value, after);
    }

    void overloadsByClient()
    {
        QVERIFY(Dvd::hasRead<qint64>);
        QVERIFY(!Dvd::hasRead<float>);
        QVERIFY(!Dvd::hasRead<QDate>);
        QVERIFY(!Cloud::hasRead<qint64>);
        QVERIFY(Cloud::hasRead<float>);
        QVERIFY(Cloud::hasRead<QDate>);
    }

    void defaultDateTimeFormats()
    {
        QCOMPARE(DoraVarezoreDuvu::toJsonValue(localMorning()), QJsonValue("2024-03-01T09:30:00"));
        // Cloud always writes milliseconds, even .000, while Dvd drops them. Both mark UTC with Z.
        QCOMPARE(TavrinEXCloud::toJsonValue(localMorning()), QJsonValue("2024-03-01T09:30:00.000"));
        const QDateTime utc(QDate(2024, 3, 1), QTime(9, 30, 0, 123), Qt::UTC);
        QCOMPARE(DoraVarezoreDuvu::toJsonValue(utc), QJsonValue("2024-03-01T09:30:00Z"));
        QCOMPARE(TavrinEXCloud::toJsonValue(utc), QJsonValue("2024-03-01T09:30:00.123Z"));
        QCOMPARE(TavrinEXCloud::toStringValue(utc), QStringLiteral("2024-03-01T09:30:00.123Z"));
        QCOMPARE(TavrinEXCloud::toJsonValue(QDate(2024, 3, 1)), QJsonValue("2024-03-01"));
    }

    void toJsonValueWritesTypes()
    {
        QCOMPARE(DoraVarezoreDuvu::toJsonValue(QStringLiteral("a")), QJsonValue("a"));
        QCOMPARE(DoraVarezoreDuvu::toJsonValue(qint32(-3)), QJsonValue(-3));
        // 2^53 is written as a double, which holds it exactly.
        QCOMPARE(DoraVarezoreDuvu::toJsonValue(qint64(9007199254740992LL)), QJsonValue(9007199254740992.0));
        QCOMPARE(DoraVarezoreDuvu::toJsonValue(true), QJsonValue(true));
        // The float is widened to double, so the expected value is double(0.1f), not 0.1.
        QCOMPARE(TavrinEXCloud::toJsonValue(0.1f), QJsonValue(double(0.1f)));
        QCOMPARE(TavrinEXCloud::toJsonValue(2.5), QJsonValue(2.5));
        QCOMPARE(TavrinEXCloud::toJsonValue(false), QJsonValue(false));
    }

    void stringValues()
    {
        QCOMPARE(TavrinEXCloud::toStringValue(true), QStringLiteral("true"));
        QCOMPARE(TavrinEXCloud::toStringValue(false), QStringLiteral("false"));
        QCOMPARE(TavrinEXCloud::toStringValue(QStringLiteral("x y")), QStringLiteral("x y"));
        QCOMPARE(DoraVarezoreDuvu::toStringValue(QStringLiteral("x y")), QStringLiteral("x y"));
        QString value = QStringLiteral("old");
        // A null string is refused, and the target is emptied rather than left as "old".
        QVERIFY(!TavrinEXCloud::fromStringValue(QString(), value));
        QVERIFY(value.isEmpty());
        QVERIFY(TavrinEXCloud::fromStringValue(QStringLiteral("abc"), value));
        QCOMPARE(value, QStringLiteral("abc"));
    }

    void modelsReadOnlyFromObjects()
    {
        modelsReadOnlyFromObjectsIn<Dvd>();
        modelsReadOnlyFromObjectsIn<Cloud>();
    }

    void modelBaseBodies()
    {
        TavrinEXCloud::TVXC_Object base;
        QVERIFY(!base.isSet());
        QVERIFY(base.isValid());
        QCOMPARE(base.asJsonObject(), QJsonObject());
        base.fromJson(QStringLiteral("{\"b\": [1, 2], \"a\": \"x\"}"));
        // asJson writes compact text, and the keys come out sorted because QJsonObject keeps them
        // in key order.
        QCOMPARE(base.asJson(), QStringLiteral("{\"a\":\"x\",\"b\":[1,2]}"));
        const TavrinEXCloud::TVXC_Object copy = base;
        QCOMPARE(copy.asJsonObject(), base.asJsonObject());
        // Text that is not an object leaves the model's object empty. The same holds below for
        // text that is not JSON.
        base.fromJson(QStringLiteral("[1]"));
        QCOMPARE(base.asJsonObject(), QJsonObject());
        DoraVarezoreDuvu::DoraVarezoreDuvuObject dvd;
        dvd.fromJsonObject(QJsonObject{{"k", true}});
        QCOMPARE(dvd.asJson(), QStringLiteral("{\"k\":true}"));
        dvd.fromJson(QStringLiteral("not json"));
        QCOMPARE(dvd.asJsonObject(), QJsonObject());
        QVERIFY(!dvd.isSet());
        QVERIFY(dvd.isValid());
    }

private:
    // An array, a string holding "{}" and null are all refused without calling fromJsonObject, so
    // reads stays 0. An object is read once. With valid false, fromJsonObject still runs (reads
    // becomes 2) yet read returns false, so the result follows isValid after reading.
    template <class Client>
    void modelsReadOnlyFromObjectsIn()
    {
        typename Client::Model model;
        QVERIFY(!Client::read(model, QJsonValue(QJsonArray{QJsonObject{{"a", 1}}})));
        QVERIFY(!Client::read(model, QJsonValue("{}")));
        QVERIFY(!Client::read(model, QJsonValue(QJsonValue::Null)));
        QCOMPARE(model.reads, 0);
        QVERIFY(Client::read(model, QJsonValue(QJsonObject{{"a", 1}})));
        QCOMPARE(model.reads, 1);
        QCOMPARE(model.seen, (QJsonObject{{"a", 1}}));
        model.valid = false;
        QVERIFY(!Client::read(model, QJsonValue(QJsonObject{})));
        QCOMPARE(model.reads, 2);
        // write goes through the model's asJsonObject override.
        QCOMPARE(Client::write(model), QJsonValue(QJsonObject{{"n", 1}}));
    }
};

TAVRIN_TEST_CORE_MAIN(TestJsonValue)
#include "test_jsonvalue.moc"
