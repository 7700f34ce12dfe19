/*
 * Checks that the two integration record types return through their getters exactly what their
 * long positional constructors were given, field by field, along with their defaults, setters,
 * flags and ownership. Helpers at the top pair each of a script record's 36 text arguments with
 * its getter and build records from a ScriptValues bundle. A test can then fill every text slot
 * with distinct or identical values and compare them all in a loop. Data-driven rows reuse one set
 * of awkward strings (null, empty, a NULL word, padding, non-ASCII, quotes and separators) across
 * script texts, setters and invoice fields.
 */
#include <QPointer>
#include <QtTest>

#include <functional>

#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "testenvironment.h"

namespace {

// The 36 text fields of a script record, in constructor order, with their getters.
using TextGetter = std::function<QString(const IntegrationItem &)>;
// Member function pointers are wrapped in std::function so the tests can call each getter in a
// loop; the order matches the text positions used by makeScript, so entry i reads back texts[i].
const QList<TextGetter> &scriptTextGetters()
{
    static const QList<TextGetter> getters = {
        &IntegrationItem::integrationQueueSourceID, &IntegrationItem::patientFirstName,
        &IntegrationItem::patientLastName, &IntegrationItem::patientSex,
        &IntegrationItem::patientAddress, &IntegrationItem::patientCity,
        &IntegrationItem::patientPostCode, &IntegrationItem::patientState,
        &IntegrationItem::patientEmail, &IntegrationItem::patientPhoneNumber,
        &IntegrationItem::patientMobileNumber, &IntegrationItem::patientMedicareNumber,
        &IntegrationItem::patientMedicareCardPosition, &IntegrationItem::doctorFirstName,
        &IntegrationItem::doctorLastName, &IntegrationItem::doctorSex,
        &IntegrationItem::doctorPrescriberNumber, &IntegrationItem::doctorAhpra,
        &IntegrationItem::doctorClinicName, &IntegrationItem::doctorAddress,
        &IntegrationItem::doctorCity, &IntegrationItem::doctorState,
        &IntegrationItem::doctorPostCode, &IntegrationItem::doctorWorkPhone,
        &IntegrationItem::doctorEmail, &IntegrationItem::pharmacistFirstName,
        &IntegrationItem::pharmacistLastName, &IntegrationItem::pharmacistAhpra,
        &IntegrationItem::pharmacistSex, &IntegrationItem::pharmacistEmail,
        &IntegrationItem::pharmacistHomePhoneNumber, &IntegrationItem::pharmacistMobileNumber,
        &IntegrationItem::pharmacistWorkPhoneNumber, &IntegrationItem::matchName,
        &IntegrationItem::drugTPP, &IntegrationItem::scriptNumber,
    };
    return getters;
}

// Everything a script record's constructor takes; texts must hold at least 36 entries or
// makeScript indexes past its end. Dates left unset stay invalid and the numbers stay zero.
struct ScriptValues
{
    QStringList texts; // 36, in the order of scriptTextGetters()
    QDate patientDateOfBirth;
    QDate pharmacistDateOfBirth;
    int pharmacistRole = 0;
    QDateTime dispensedDate;
    double quantity = 0.0;
};

// Spreads the 36 texts over the constructor's text parameters and slots the two dates, the role,
// the dispensed time and the quantity in at their own positions; the caller owns the returned
// record, which has no parent.
IntegrationItem *makeScript(const ScriptValues &v)
{
    const QStringList &t = v.texts;
    return new IntegrationItem(t[0], t[1], t[2], v.patientDateOfBirth, t[3], t[4], t[5], t[6],
                               t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16],
                               t[17], t[18], t[19], t[20], t[21], t[22], t[23], t[24], t[25],
                               t[26], t[27], t[28], v.pharmacistDateOfBirth, t[29], t[30], t[31],
                               t[32], v.pharmacistRole, v.dispensedDate, t[33], t[34], v.quantity,
                               t[35]);
}

// Every text differs by its index (texts[33] is "feld-33-é"), so a getter wired to the wrong
// argument reads a neighbour's value and fails; the é checks that non-ASCII text survives. The
// dispensed time carries milliseconds and the role is negative, so a lost fraction or sign would
// show.
ScriptValues distinctScriptValues()
{
    ScriptValues v;
    for (int i = 0; i < 36; ++i)
        v.texts << QStringLiteral("feld-%1-é").arg(i);
    v.patientDateOfBirth = QDate(1961, 2, 3);
    v.pharmacistDateOfBirth = QDate(1980, 12, 31);
    v.pharmacistRole = -7;
    v.dispensedDate = QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15, 123));
    v.quantity = 2.5;
    return v;
}

// Builds an invoice record from 13 texts: the first ten, then transferType, texts 10 and 11, the
// received time, the product lines and text 12 last.
IntegrationInvoiceItem *makeInvoice(const QStringList &t, int transferType,
                                    const QDateTime &received,
                                    const QList<IntegrationInvoiceLine> &lines)
{
    return new IntegrationInvoiceItem(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                                      transferType, t[10], t[11], received, lines, t[12]);
}

} // namespace

class TestIntegrationRecords : public QObject
{
    Q_OBJECT

private slots:
    void scriptKeepsEveryFieldInConstructorOrder()
    {
        const ScriptValues v = distinctScriptValues();
        QScopedPointer<IntegrationItem> item(makeScript(v));
        // The loop covers all 36 text getters; the checks after it cover the non-text arguments
        // and that the record starts without a parent.
        for (int i = 0; i < scriptTextGetters().size(); ++i)
            QCOMPARE(scriptTextGetters()[i](*item), v.texts[i]);
        QCOMPARE(item->patientDateOfBirth(), v.patientDateOfBirth);
        QCOMPARE(item->pharmacistDateOfBirth(), v.pharmacistDateOfBirth);
        QCOMPARE(item->pharmacistRole(), -7);
        QCOMPARE(item->dispensedDate(), v.dispensedDate);
        QCOMPARE(item->quantity(), 2.5);
        QVERIFY(item->parent() == nullptr);
    }

    // Shared rows: null and empty are kept apart, and a literal NULL word, padding, non-ASCII and
    // quote or separator characters must come back unaltered.
    void scriptTextsKeptAsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("NULL word") << QStringLiteral("NULL");
        QTest::newRow("blanks") << QStringLiteral("  padded  ");
        QTest::newRow("non-ASCII") << QStringLiteral("Ngāti Zoë 李小龍 😀");
        QTest::newRow("quotes and separators") << QStringLiteral("O'Brien|\"x\";--");
    }
    void scriptTextsKeptAsGiven()
    {
        QFETCH(QString, text);
        ScriptValues v;
        for (int i = 0; i < 36; ++i)
            v.texts << text;
        QScopedPointer<IntegrationItem> item(makeScript(v));
        for (const TextGetter &get : scriptTextGetters()) {
            QCOMPARE(get(*item), text);
            // QString compares null and empty as equal, so null-ness is compared on its own.
            QCOMPARE(get(*item).isNull(), text.isNull());
        }
        // ScriptValues leaves both dates default-constructed here, so they must read back invalid.
        QVERIFY(!item->patientDateOfBirth().isValid());
        QVERIFY(!item->dispensedDate().isValid());
    }

    // Even with every text argument filled, the product name starts null, the PBS item code empty
    // but not null, and all four flags false.
    void newScriptHasDefaultsWhateverThePartnerSaid()
    {
        QScopedPointer<IntegrationItem> item(makeScript(distinctScriptValues()));
        QVERIFY(item->incomingProductName().isNull());
        QVERIFY(item->pbsItemCode().isEmpty());
        QVERIFY(!item->pbsItemCode().isNull());
        QVERIFY(!item->isOwing());
        QVERIFY(!item->isDeferred());
        QVERIFY(!item->isDeleted());
        QVERIFY(!item->isS8());
    }

    void scriptTextSettersStoreTheirArgument_data()
    {
        // Reuses the rows of scriptTextsKeptAsGiven.
        scriptTextsKeptAsGiven_data();
    }
    void scriptTextSettersStoreTheirArgument()
    {
        QFETCH(QString, text);
        const ScriptValues v = distinctScriptValues();
        QScopedPointer<IntegrationItem> item(makeScript(v));
        item->setDrugTPP(text);
        item->setIncomingProductName(text);
        item->setPbsItemCode(text);
        QCOMPARE(item->drugTPP(), text);
        QCOMPARE(item->incomingProductName(), text);
        QCOMPARE(item->pbsItemCode(), text);
        QCOMPARE(item->incomingProductName().isNull(), text.isNull());
        QCOMPARE(item->pbsItemCode().isNull(), text.isNull());
        QCOMPARE(item->matchName(), v.texts[33]); // the neighbours stay
        QCOMPARE(item->scriptNumber(), v.texts[35]);
    }

    void flagSettersAreIndependent_data()
    {
        QTest::addColumn<int>("flag");
        // Row n sets only flag n: 0 owing, 1 deferred, 2 deleted, 3 S8, matching the order of the
        // setters list in the test.
        for (int flag = 0; flag < 4; ++flag)
            QTest::addRow("flag %d", flag) << flag;
    }
    void flagSettersAreIndependent()
    {
        QFETCH(int, flag);
        QScopedPointer<IntegrationItem> item(makeScript(distinctScriptValues()));
        const QList<std::function<void(bool)>> setters = {
            [&](bool b) { item->setIsOwing(b); }, [&](bool b) { item->setIsDeferred(b); },
            [&](bool b) { item->setIsDeleted(b); }, [&](bool b) { item->setIsS8(b); }};
        setters[flag](true);
        const QList<bool> flags = {item->isOwing(), item->isDeferred(), item->isDeleted(),
                                   item->isS8()};
        // Only the flag at index flag may be true; row 2, for example, expects false, false, true,
        // false.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(flags[i], i == flag);
        // Clearing the same flag again must leave all four false.
        setters[flag](false);
        QVERIFY(!item->isOwing() && !item->isDeferred() && !item->isDeleted() && !item->isS8());
    }

    void quantityAndRoleKeepTheirValue_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<int>("role");
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("fraction") << 0.125 << 1;
        QTest::newRow("negative") << -3.75 << -1;
        // 1e12 and the largest int check that neither value is narrowed or wrapped on its way
        // through the record.
        QTest::newRow("extremes") << 1e12 << std::numeric_limits<int>::max();
    }
    void quantityAndRoleKeepTheirValue()
    {
        QFETCH(double, quantity);
        QFETCH(int, role);
        ScriptValues v = distinctScriptValues();
        v.quantity = quantity;
        v.pharmacistRole = role;
        QScopedPointer<IntegrationItem> item(makeScript(v));
        QCOMPARE(item->quantity(), quantity);
        QCOMPARE(item->pharmacistRole(), role);
    }

    // The same rows, used here to build the invoice texts.
    void invoiceKeepsEveryFieldInConstructorOrder_data()
    {
        scriptTextsKeptAsGiven_data();
    }
    void invoiceKeepsEveryFieldInConstructorOrder()
    {
        QFETCH(QString, text);
        QStringList texts;
        // Each text gets its index appended so all 13 differ: the empty row gives "0" to "12", the
        // blanks row ends with "  padded  12", and the null row keeps all 13 null.
        for (int i = 0; i < 13; ++i)
            texts << (text.isNull() ? QString() : text + QString::number(i));
        const QDateTime received(QDate(2025, 1, 2), QTime(9, 8, 7));
        // The two lines place text in different fields and use a negative fractional quantity and
        // both flag values, so the list comparison below sees text in several positions.
        const QList<IntegrationInvoiceLine> lines = {
            {text, QStringLiteral("Panadol 500mg"), QStringLiteral("paracetamol"), 12.0, false},
            {QStringLiteral("TPP2"), text, text, -1.5, true}};
        QScopedPointer<IntegrationInvoiceItem> invoice(makeInvoice(texts, -3, received, lines));
        // Getters listed in constructor order, so got[i] lines up with texts[i].
        const QStringList got = {
            invoice->supplierOrganisationName(), invoice->supplierWorkPhone(),
            invoice->supplierMobilePhone(), invoice->supplierEmail(),
            invoice->supplierContactName(), invoice->supplierState(), invoice->supplierCity(),
            invoice->supplierPostCode(), invoice->supplierAddress(), invoice->supplierPremise(),
            invoice->notes(), invoice->invoiceNumber(), invoice->invoiceSourceID()};
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(got[i], texts[i]);
            QCOMPARE(got[i].isNull(), texts[i].isNull());
        }
        QCOMPARE(invoice->transferType(), -3);
        QCOMPARE(invoice->dateReceived(), received);
        QCOMPARE(invoice->productLines(), lines);
        // Null-ness of the second line's field built from text is checked apart from the list
        // comparison.
        QCOMPARE(invoice->productLines()[1].IncomingProductName.isNull(), text.isNull());
        QVERIFY(invoice->parent() == nullptr);
    }

    // The record must hold its own product lines: changing the caller's list after construction,
    // or changing and clearing a copy returned by productLines(), still leaves one line with
    // MatchName "C" and quantity 1.0.
    void invoiceLinesAreTheRecordsOwnCopy()
    {
        QList<IntegrationInvoiceLine> lines = {{QStringLiteral("A"), QStringLiteral("B"),
                                                QStringLiteral("C"), 1.0, false}};
        QScopedPointer<IntegrationInvoiceItem> invoice(
            makeInvoice(QStringList(QVector<QString>(13, QStringLiteral("x")).toList()), 1,
                        QDateTime(), lines));
        lines[0].Quantity = 99.0;
        lines.append(lines[0]);
        QList<IntegrationInvoiceLine> copy = invoice->productLines();
        copy[0].MatchName = QStringLiteral("changed");
        copy.clear();

        const QList<IntegrationInvoiceLine> kept = invoice->productLines();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].MatchName, QStringLiteral("C"));
        QCOMPARE(kept[0].Quantity, 1.0);
    }

    void deletingARecordTouchesNothingElse()
    {
        // QPointer clears itself when its object is destroyed, so it shows which records a delete
        // actually ended.
        QPointer<IntegrationItem> first(makeScript(distinctScriptValues()));
        QPointer<IntegrationItem> second(makeScript(distinctScriptValues()));
        QPointer<IntegrationInvoiceItem> invoice(
            makeInvoice(QStringList(QVector<QString>(13, QStringLiteral("x")).toList()), 0,
                        QDateTime(), {}));
        delete first.data();
        QVERIFY(first.isNull());
        QVERIFY(!second.isNull());
        QVERIFY(!invoice.isNull());
        // The second record still reads its own last text after the first is gone.
        QCOMPARE(second->scriptNumber(), QStringLiteral("feld-35-é"));
        // The remaining records have no parent, so the test deletes them itself.
        delete second.data();
        delete invoice.data();
    }
};

TAVRIN_TEST_CORE_MAIN(TestIntegrationRecords)
#include "test_integrationrecords.moc"
