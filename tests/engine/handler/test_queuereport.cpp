/*
 * Checks the exact texts QueueReport builds for a queued batch: the JSON of changed source IDs,
 * the header naming how many prescriptions or invoices arrived, the details of one script, and the
 * invoice details with one text per invoice line. Each test compares the whole string, so any
 * change in spacing, key order or number format fails it.
 */
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "handler/queuereport.h"

#include "testenvironment.h"

#include <QtTest>

// The texts logged and sent to peers for a queued batch.
class TestQueueReport : public QObject
{
    Q_OBJECT

private slots:
    void changedIdsAreCompactJsonInKeyOrder_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("modified");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("text");
        // The keys come out in alphabetical order, deleted, modified, new, so the added list
        // appears last under "new" even though it is passed first.
        QTest::newRow("one of each") << QStringList{"S1"} << QStringList{"S2"} << QStringList{"S3"}
                                     << "{\"deleted\":[\"S3\"],\"modified\":[\"S2\"],\"new\":[\"S1\"]}";
        // Empty lists still give all three keys, each with an empty array.
        QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{}
                                 << "{\"deleted\":[],\"modified\":[],\"new\":[]}";
        // A quote inside an ID comes out escaped as \" in the JSON text.
        QTest::newRow("quotes escaped") << QStringList{"a\"b", "c"} << QStringList{} << QStringList{}
                                        << "{\"deleted\":[],\"modified\":[],\"new\":[\"a\\\"b\",\"c\"]}";
    }

    void changedIdsAreCompactJsonInKeyOrder()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, modified);
        QFETCH(QStringList, deleted);
        QFETCH(QString, text);
        QCOMPARE(QueueReport::changedSourceIds(added, modified, deleted), text);
    }

    void headersCountWhatWasReceived()
    {
        // The four trailing blanks are part of the expected header.
        QCOMPARE(QueueReport::prescriptionHeader(5),
                 QStringLiteral("IntegrationHandler::updatePrescriptions(prescriptions size 5)    "));
        QCOMPARE(QueueReport::invoiceHeader(0),
                 QStringLiteral("IntegrationHandler::updateInvoices(invoices size 0)    "));
    }

    void scriptDetails()
    {
        // Of the positional arguments, only the source ID, the match name "Match", the tpp "T1"
        // and "77", which the expected text shows as the script number, reach the output.
        IntegrationItem item(QStringLiteral("src-1"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                             {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                             {}, {}, {}, 2, {}, QStringLiteral("Match"), QStringLiteral("T1"), 1.0,
                             QStringLiteral("77"));
        // The name and the S8 flag are set after construction; they appear as "name" and "S8" in
        // the text.
        item.setIncomingProductName(QStringLiteral("Product"));
        item.setIsS8(true);
        // The details begin with ": " and list the fields in this fixed order.
        QCOMPARE(QueueReport::scriptDetails(item),
                 QStringLiteral(": sourceID: src-1, scriptNumber: 77, name: Product, tpp: T1, matchName: Match, S8: true"));
    }

    void invoiceLinesUseSixSignificantDigits_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        // Quantities are printed with six significant digits in the style of %g: 12.0 loses its
        // fraction, 1e6 turns into 1e+06 and 1234567 rounds to 1.23457e+06.
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("million") << 1e6 << "1e+06";
        QTest::newRow("seven digits") << 1234567.0 << "1.23457e+06";
    }

    void invoiceLinesUseSixSignificantDigits()
    {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        // One invoice line with tpp "TPP", name "Name", match "M", the row's quantity and S8
        // false, under invoice number "INV-1".
        IntegrationInvoiceItem invoice({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0, {}, QStringLiteral("INV-1"),
                                       {}, {{QStringLiteral("TPP"), QStringLiteral("Name"), QStringLiteral("M"), quantity, false}},
                                       QStringLiteral("inv-src"));
        // Invoice details begin with ", ", unlike the script details.
        QCOMPARE(QueueReport::invoiceDetails(invoice), QStringLiteral(", sourceID: inv-src, invoiceNumber: INV-1"));
        QCOMPARE(QueueReport::invoiceLineDetails(invoice),
                 QStringList{QStringLiteral("name: Name, tpp: TPP, matchName: M, S8: false, quantity: ") + text});
    }
};

TAVRIN_TEST_CORE_MAIN(TestQueueReport)
#include "test_queuereport.moc"
