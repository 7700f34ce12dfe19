#include "frednxt/frednxtofficeapi.h"

#include "log/logger.h"

#include "heldreplies.h"
#include "logcapture.h"
#include "rirestandin.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

using Drugs = FredNxtOfficeApi::Lookup<QHash<QString, QJsonObject>>;
using Vendor = FredNxtOfficeApi::Lookup<QJsonObject>;

// Only Description and FredDrugCode are set, so records made from different codes compare unequal
// when whole objects are checked.
QJsonObject drug(const QString &code)
{
    return QJsonObject{{"Description", "Drug " + code}, {"Drug", QJsonObject{{"FredDrugCode", code}}}};
}

} // namespace

Q_DECLARE_METATYPE(HttpReply)

// The drug and vendor look-ups and their caches, with the cache clock in
// the test's hand: what is asked of the partner, and when again.
class TestFredNxtOfficeLookups : public QObject
{
    Q_OBJECT

private:
    RireStandIn standIn;
    QScopedPointer<FredNxtOfficeApi> api;
    // The time the api's caches see; init sets it and only later() moves it.
    QDateTime clock;

    // Blocks until getDrugsByBarcodes finishes by waiting on its task with QCoro::waitFor.
    Drugs drugs(const QList<QString> &barcodes)
    {
        auto task = api->getDrugsByBarcodes(barcodes);
        return QCoro::waitFor(task);
    }

    Vendor vendor(const QString &code)
    {
        auto task = api->getVendorByCode(code);
        return QCoro::waitFor(task);
    }

    // Hours are turned into seconds; later(23) moves 09:00 on 5 March to 08:00 on 6 March.
    void later(qint64 hours) { clock = clock.addSecs(hours * 3600); }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
    }

    void init()
    {
        standIn.reset();
        api.reset(new FredNxtOfficeApi);
        standIn.configure(*api, 2000);
        clock = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        // The lambda reads the member on every call, so later() takes effect without setting the
        // clock again.
        api->setClock([this] { return clock; });
    }

    // 23 hours later from the cache, 25 hours later asked again and replaced.
    void drugsAreKeptForADay()
    {
        standIn.drug(QStringLiteral("b1"), drug("ONE"));
        QCOMPARE(drugs({"b1"}).value.value("b1"), drug("ONE"));
        standIn.drug(QStringLiteral("b1"), drug("NEW"));
        later(23);
        QCOMPARE(drugs({"b1"}).value.value("b1"), drug("ONE"));
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 1);
        // After 25 hours in all, a day has passed, so the barcode is asked again and the new
        // answer replaces the old.
        later(2);
        QCOMPARE(drugs({"b1"}).value.value("b1"), drug("NEW"));
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 2);
        // Another 23 hours is still within a day of the refresh at hour 25, so the day runs from
        // the latest fetch.
        later(23);
        QCOMPARE(drugs({"b1"}).value.value("b1"), drug("NEW"));
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 2);
    }

    void vendorsAreKeptForADay()
    {
        // Two records in the list; the look-up's value is the first one.
        standIn.vendor(QStringLiteral("SIG"), QJsonArray{QJsonObject{{"Name", "first"}}, QJsonObject{{"Name", "second"}}});
        QCOMPARE(vendor("SIG").value.value("Name").toString(), QStringLiteral("first"));
        later(23);
        QCOMPARE(vendor("SIG").value.value("Name").toString(), QStringLiteral("first"));
        QCOMPARE(standIn.countTo(RireStandIn::vendorsPath), 1);
        later(2);
        vendor("SIG");
        QCOMPARE(standIn.countTo(RireStandIn::vendorsPath), 2);
    }

    // "No such record" is an answer and kept; a failure is not.
    void whatIsKept_data()
    {
        QTest::addColumn<bool>("isVendor");
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<bool>("answered");
        // Rows with answered set to true (404, an empty object or an empty array) mean no such
        // record. A 500, a 403, null, or a body of the wrong shape is a failure.
        QTest::newRow("drug 404") << false << HttpReply::text("not found", 404) << true;
        QTest::newRow("drug {}") << false << HttpReply::json("{}") << true;
        QTest::newRow("drug 500") << false << HttpReply::json("{}", 500) << false;
        QTest::newRow("drug 403") << false << HttpReply::json("{}", 403) << false;
        QTest::newRow("drug null") << false << HttpReply::json("null") << false;
        QTest::newRow("vendor 404") << true << HttpReply::text("not found", 404) << true;
        QTest::newRow("vendor []") << true << HttpReply::json("[]") << true;
        QTest::newRow("vendor 500") << true << HttpReply::json("[]", 500) << false;
        QTest::newRow("vendor {}") << true << HttpReply::json("{}") << false;
    }

    void whatIsKept()
    {
        QFETCH(bool, isVendor);
        QFETCH(HttpReply, reply);
        QFETCH(bool, answered);
        const QByteArray path = isVendor ? RireStandIn::vendorPathOf("k") : RireStandIn::drugPathOf("k");
        isVendor ? standIn.vendor(QStringLiteral("k"), reply) : standIn.drug(QStringLiteral("k"), reply);
        // Two reads an hour apart, both within a day: an answer is fetched once and a failure is
        // fetched again, which gives 1 or 2 requests.
        for (int i = 0; i < 2; ++i) {
            later(1);
            if (isVendor) {
                const Vendor found = vendor("k");
                QCOMPARE(found.ok(), answered);
                QVERIFY(found.value.isEmpty());
            } else {
                const Drugs found = drugs({"k"});
                QCOMPARE(found.ok(), answered);
                if (answered) {
                    QVERIFY(found.value.contains("k"));
                    QVERIFY(found.value.value("k").isEmpty());
                } else {
                    QVERIFY(found.failure.contains(QStringLiteral("\"k\"")));
                }
            }
        }
        QCOMPARE(standIn.countTo(path), answered ? 1 : 2);
    }

    // All uncached barcodes are asked for before the first answer is
    // awaited; each barcode once; cached ones not at all.
    void uncachedDrugsAreAskedForTogether()
    {
        standIn.drug(QStringLiteral("cached"), drug("C"));
        drugs({"cached"});
        // Clears the request that filled the cache, so that the counts below cover only this call.
        standIn.server().clearRequests();
        for (const char *barcode : {"s1", "s2", "s3"})
            standIn.drug(QString::fromLatin1(barcode), drug("S"));
        // No answer goes out until all three requests are here.
        HeldReplies held(standIn.server());
        auto task = api->getDrugsByBarcodes({"s1", "cached", "s2", "s1", "s3"});
        // All three requests arrive while the task is still waiting. The repeated s1 is sent only
        // once, and the cached barcode is not sent.
        QVERIFY(standIn.server().waitForRequests(3));
        QVERIFY(!task.isReady());
        held.release();
        const Drugs found = QCoro::waitFor(task);
        QVERIFY(found.ok());
        // Four keys: s1, s2, s3 and the cached one.
        QCOMPARE(found.value.size(), 4);
        QCOMPARE(found.value.value("cached"), drug("C"));
        QCOMPARE(standIn.server().requestCount(), 3);
    }

    // A failure among several: the others are still read and kept.
    void oneFailureKeepsTheOthersAnswers()
    {
        standIn.drug(QStringLiteral("good"), drug("G"));
        standIn.drug(QStringLiteral("bad"), HttpReply::json("{}", 502));
        const Drugs first = drugs({"good", "bad"});
        QVERIFY(!first.ok());
        standIn.drug(QStringLiteral("bad"), drug("B"));
        const Drugs second = drugs({"good", "bad"});
        QVERIFY(second.ok());
        QCOMPARE(second.value.value("bad"), drug("B"));
        // The second read asks only for "bad", because the answer for "good" was kept from the
        // failed first read.
        QCOMPARE(standIn.countTo(RireStandIn::drugPathOf("good")), 1);
        QCOMPARE(standIn.countTo(RireStandIn::drugPathOf("bad")), 2);
    }

    void nothingToLookUp()
    {
        const Drugs none = drugs({});
        QVERIFY(none.ok() && none.value.isEmpty());
        // Gives any stray request time to reach the server before the count is checked.
        QTest::qWait(20);
        QCOMPARE(standIn.server().requestCount(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtOfficeLookups)
#include "test_frednxtofficelookups.moc"
