// The element-by-element readers of the large replies (LegacyFindRecords,
// GetScripts, GetProducts, GetProductsByMnpns) against the library's value
// tree: every reply, whole or cut short, read both ways, must give the same
// answer: the same values with the same nil flags, or the same fault.
#include "minfossoaptesting.h"

#include "minfos/legacypage.h"
#include "minfos/soapreader.h"
#include "minfos/trimmedcolumnvalue.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace MinfosSoapTesting;

namespace {

// What one reader made of some bytes: the response written back out with
// its lists' flags, or the fault's text.
struct Reading
{
    // Set from the reader's return value: when true only values is filled, when false only fault,
    // so comparing all three fields compares the whole outcome of a read.
    bool ok = false;
    QByteArray values;
    QString fault;
};

// Whether each list was given items: the one flag the written-out
// response does not show.
QByteArray listFlags(const Legacy::TNS__LegacyFindRecordsResponse &response)
{
    // One letter for the record list, then one per record for its field list, upper case when the
    // list's hasValue flag is set; a reply whose list was given two records, the first with Fields
    // and the second without, gives "RFf".
    const Legacy::Q1__ArrayOfRecord records = response.legacyFindRecordsResult().records();
    QByteArray flags = records.hasValueForRecord() ? "R" : "r";
    for (const QSharedPointer<Legacy::Q1__Record> &record : records.record())
        flags += record->fields().hasValueForField() ? "F" : "f";
    return flags;
}

QByteArray listFlags(const Script::TNS__GetScriptsResponse &response)
{
    // GetScripts has a single list, so its flags are one letter.
    return response.getScriptsResult().hasValueForScript() ? "S" : "s";
}

// One letter for the product list, then three per product for its AMT references, alternate
// barcodes and labels; two products where only the first has barcodes give "PaBcabc".
QByteArray productFlags(const Product::Q1__ArrayOfProduct &products)
{
    QByteArray flags = products.hasValueForProduct() ? "P" : "p";
    for (const Product::Q1__Product &product : products.product()) {
        flags += product.aMTReferences().hasValueForAMTReference() ? "A" : "a";
        flags += product.alternateBarcodes().hasValueForString() ? "B" : "b";
        flags += product.cautionaryAdvisoryLabels().hasValueForCautionaryAdvisoryLabel() ? "C" : "c";
    }
    return flags;
}

// Both product replies carry an ArrayOfProduct result, so they share productFlags.
QByteArray listFlags(const Product::TNS__GetProductsResponse &response)
{
    return productFlags(response.getProductsResult());
}

QByteArray listFlags(const Product::TNS__GetProductsByMnpnsResponse &response)
{
    return productFlags(response.getProductsByMnpnsResult());
}

// The response written out, with its lists' flags.
template <class Response>
QByteArray valuesOf(const Response &response)
{
    // Both readers' results are serialized by the same call under the same element name, so the
    // two texts can differ only where the read values or flags differ.
    return response.serialize(QStringLiteral("Response")).toXml(KDSoapValue::LiteralUse) + '\n' + listFlags(response);
}

// Every value the page gives: each record's every column.
QByteArray valuesOf(const Minfos::LegacyPage &page)
{
    // The page has no serialize, so its text is built by hand: presence of a result, table and
    // error first, then one line per record starting with F or f for hasFields.
    QByteArray values = (page.hasResult() ? "result" : "no result") + QByteArray(" table=") + page.table().toUtf8()
                        + " error=" + page.error().toUtf8();
    // The column list is taken once from the page and every record is printed against all of it,
    // so a column one record lacks still shows whatever the page gives for it there.
    const QStringList columns = page.columns();
    for (int record = 0; record < page.size(); ++record) {
        values += page.hasFields(record) ? "\nF" : "\nf";
        for (const QString &column : columns)
            values += ' ' + column.toUtf8() + '=' + page.value(record, column).toUtf8();
    }
    return values;
}

// The bytes in small pieces, as an exchange hands a reply over (in pieces
// of a bounded size) and the streamed readers let them go.
QByteArrayList piecesOf(const QByteArray &bytes)
{
    // Thirteen-byte pieces put breaks inside tags, names, entities and multi-byte characters; 30
    // bytes give pieces of 13, 13 and 4, and empty bytes give no pieces.
    QByteArrayList pieces;
    for (int at = 0; at < bytes.size(); at += 13)
        pieces << bytes.mid(at, 13);
    return pieces;
}

template <class Response>
Reading readWith(bool streamed, const QByteArray &bytes)
{
    // Response and fault are fresh on each call, so nothing from the other reader's run can leak
    // into this one.
    Response response;
    KDSoapMessage fault;
    Reading reading;
    // The streamed reader is fed the pieces in order, while the tree reader gets the whole bytes
    // at once and serves as the reference.
    reading.ok = streamed ? Minfos::SoapReader<Response>::read(piecesOf(bytes), &response, &fault)
                          : Minfos::SoapTreeReader<Response>::read(bytes, &response, &fault);
    if (reading.ok)
        reading.values = valuesOf(response);
    else
        reading.fault = fault.faultAsString();
    return reading;
}

template <class Response>
void compareReaders(const QByteArray &bytes, const char *type)
{
    const Reading tree = readWith<Response>(false, bytes);
    const Reading streamed = readWith<Response>(true, bytes);
    // The label shows the first 60 and last 40 bytes; bytes shorter than that appear whole in both
    // parts.
    const QByteArray where = QByteArray(type) + " of " + bytes.left(60) + "..." + bytes.right(40);
    // ok is checked first with a message naming the reader and reply; fault and values are then
    // compared, each being empty on the side the outcome did not fill.
    QVERIFY2(streamed.ok == tree.ok, where.constData());
    QCOMPARE(streamed.fault, tree.fault);
    QCOMPARE(streamed.values, tree.values);
}

// Every reader gets the same bytes whatever operation they answer, so a reader meeting another
// operation's reply must still agree with the tree on success or fault.
void compareAll(const QByteArray &bytes)
{
    compareReaders<Legacy::TNS__LegacyFindRecordsResponse>(bytes, "LegacyFindRecords");
    compareReaders<Minfos::LegacyPage>(bytes, "LegacyFindRecords as a page");
    compareReaders<Script::TNS__GetScriptsResponse>(bytes, "GetScripts");
    compareReaders<Product::TNS__GetProductsResponse>(bytes, "GetProducts");
    compareReaders<Product::TNS__GetProductsByMnpnsResponse>(bytes, "GetProductsByMnpns");
}

// Declares the a and i prefixes the content uses, then hands the GetScriptsResponse to envelope.
QByteArray scripts(const QByteArray &content)
{
    return envelope("<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult "
                    "xmlns:a=\"http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Script\" "
                    "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
                    + content + "</GetScriptsResult></GetScriptsResponse>");
}

// The table element follows the records and is always PRODUCT7, which streamedValues checks.
QByteArray legacy(const QByteArray &records)
{
    return envelope("<LegacyFindRecordsResponse xmlns=\"http://tempuri.org/\"><LegacyFindRecordsResult "
                    "xmlns:a=\"http://schemas.datacontract.org/2004/07/LegacyDataAccessService.Models\">"
                    "<a:Records>"
                    + records + "</a:Records><a:Table>PRODUCT7</a:Table></LegacyFindRecordsResult>"
                                "</LegacyFindRecordsResponse>");
}

// Unlike scripts, no i prefix is declared here, so product content cannot use i:nil.
QByteArray products(const QByteArray &content)
{
    return envelope("<GetProductsResponse xmlns=\"http://tempuri.org/\"><GetProductsResult "
                    "xmlns:a=\"http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Product\">"
                    + content + "</GetProductsResult></GetProductsResponse>");
}

QStringList fixtureFiles()
{
    // Files are listed by name, so the data rows come in a fixed order.
    const QDir dir(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/minfos/data/replies"));
    QStringList files;
    for (const QString &name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file gives empty bytes, which fixtures rejects.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMinfosReplyReaders : public QObject
{
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void cutShort_data();
    void cutShort();
    void edgeCases_data();
    void edgeCases();
    void streamedValues();
    void pageColumns_data();
    void pageColumns();
};

void TestMinfosReplyReaders::fixtures_data()
{
    QTest::addColumn<QString>("path");
    const QStringList files = fixtureFiles();
    // A moved or empty directory would give no rows at all and so a silent pass; the minimum count
    // turns that into a failure.
    QVERIFY(files.size() >= 20);
    for (const QString &path : files)
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
}

// Every shared fixture through every streamed reader, whatever operation
// it answers: the foreign ones show that unknown elements are passed over
// alike.
void TestMinfosReplyReaders::fixtures()
{
    QFETCH(QString, path);
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!bytes.isEmpty());
    compareAll(bytes);
}

void TestMinfosReplyReaders::cutShort_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name : {"GetScripts_full.xml", "GetProducts_amt_repeated.xml", "GetProducts_labels.xml",
                             "LegacyFindRecords_rows.xml"}) {
        QTest::newRow(name) << QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/minfos/data/replies/")
                                   + QLatin1String(name);
    }
}

// A reply cut off anywhere fails both ways with the same XML error, never
// reads as fewer records.
void TestMinfosReplyReaders::cutShort()
{
    QFETCH(QString, path);
    const QByteArray bytes = fileBytes(path);
    // bodyEnd is the start of the last Body end tag; complete is just past the last "Response>"
    // before it, the end of the response element.
    const int bodyEnd = bytes.lastIndexOf("</s:Body>");
    const int complete = bytes.lastIndexOf("Response>", bodyEnd) + int(qstrlen("Response>"));
    QVERIFY(bodyEnd > 0 && complete < bodyEnd);
    // Cuts step by 7 while pieces are 13 bytes, so cuts fall at varied offsets within the last
    // piece; length 0 reads an empty reply.
    for (int length = 0; length < bodyEnd; length += 7) {
        const QByteArray cut = bytes.left(length);
        compareAll(cut);
        // The compare macros return only from the helper, so a failure has to be noticed here to
        // stop after the first bad cut instead of reporting hundreds.
        if (QTest::currentTestFailed())
            return;
        // Only cuts before the response element closes must fail; shorter cuts past it are left to
        // the agreement check alone.
        if (length < complete) {
            const Reading streamed = readWith<Legacy::TNS__LegacyFindRecordsResponse>(true, cut);
            QVERIFY2(!streamed.ok, qPrintable(QStringLiteral("%1 bytes of %2 read as a reply").arg(length).arg(complete)));
        }
    }
}

void TestMinfosReplyReaders::edgeCases_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a SOAP fault") << envelope(
        "<s:Fault><faultcode>s:Server</faultcode><faultstring>Table locked</faultstring></s:Fault>");
    QTest::newRow("no envelope") << QByteArray("<html><body>Service unavailable</body></html>");
    QTest::newRow("not XML") << QByteArray("Service unavailable");
    QTest::newRow("an empty Body") << envelope("");
    QTest::newRow("a Header first") << QByteArray(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><x>1</x></s:Header><s:Body>"
        "<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult><Script><Code>4</Code></Script>"
        "</GetScriptsResult></GetScriptsResponse></s:Body></s:Envelope>");
    // Two results, repeated lists and repeated nested elements, so the readers must agree on which
    // copy a value comes from.
    QTest::newRow("repeated results, lists and nested values") << scripts(
        "<a:Script><a:Code>1</a:Code><a:SafetyNetNDayRuleScript><a:Days>3</a:Days></a:SafetyNetNDayRuleScript>"
        "<a:SafetyNetNDayRuleScript><a:Applies>true</a:Applies></a:SafetyNetNDayRuleScript>"
        "<a:ScriptType>Rpbs</a:ScriptType><a:ScriptType>PBS</a:ScriptType><a:Code>2</a:Code></a:Script>"
        "</GetScriptsResult><GetScriptsResult><a:Script><a:Code>3</a:Code></a:Script>");
    // Nil, whitespace-only, CDATA, entity, comment- and instruction-split texts, numbers past int
    // range, and bools, prices and dates in unusual forms.
    QTest::newRow("nil, blank, CDATA, entities and split texts") << scripts(
        "<a:Script><a:Sig i:nil=\"true\"/><a:PbsCode>  </a:PbsCode><a:Description><![CDATA[<b>&]]></a:Description>"
        "<a:RecallCode>A &amp; B &#65;</a:RecallCode><a:ScriptNumber>12<!-- cut -->34<?pi x?>56</a:ScriptNumber>"
        "<a:Code>\n 42 \n</a:Code><a:Tag>99999999999</a:Tag><a:Mnpn>99999999999</a:Mnpn>"
        "<a:IsOwing>1</a:IsOwing><a:IsDeleted>no</a:IsDeleted><a:PatientPrice>1e3</a:PatientPrice>"
        "<a:DispensedDate>not a date</a:DispensedDate><a:ExpiryDate>2027-03-04</a:ExpiryDate></a:Script>");
    QTest::newRow("leaves with child elements") << scripts(
        "<a:Script><a:Code>7<b>8</b></a:Code><a:Sig><x><y>deep</y></x></a:Sig>"
        "<a:SafetyNetNDayRuleScript>20</a:SafetyNetNDayRuleScript></a:Script>");
    // Five thousand nested elements around a text inside an element the reply type does not know.
    QTest::newRow("deep nesting in an unknown element") << scripts(
        "<a:Script><a:Code>5</a:Code><a:Unknown>" + QByteArray(5000, 'x').replace("x", "<n>") + "text"
        + QByteArray(5000, 'x').replace("x", "</n>") + "</a:Unknown></a:Script>");
    // A field with two names, a record with two Fields lists, an empty record, a record with an
    // empty Fields list and an unknown sibling of the records.
    QTest::newRow("legacy rows, one without Fields, one repeated") << legacy(
        "<a:Record><a:Fields><a:Field><a:Name>prod_no</a:Name><a:Value>1</a:Value><a:Name>mnpn</a:Name></a:Field>"
        "</a:Fields><a:Fields><a:Field><a:Raw>AA==</a:Raw></a:Field></a:Fields></a:Record><a:Record/>"
        "<a:Record><a:Fields/></a:Record><a:Other/>");
    QTest::newRow("products, every list and nested value") << products(
        "<a:Product><a:AMTReferences><a:AMTReference><a:ConceptCode>1</a:ConceptCode></a:AMTReference>"
        "</a:AMTReferences><a:AMTReferences><a:AMTReference><a:ReferenceSet>TPP</a:ReferenceSet></a:AMTReference>"
        "</a:AMTReferences><a:AlternateBarcodes xmlns:b=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\">"
        "<b:string>93</b:string><b:string/><b:string>94</b:string></a:AlternateBarcodes>"
        "<a:CautionaryAdvisoryLabels><a:CautionaryAdvisoryLabel><a:Code>1</a:Code><a:Text>x</a:Text>"
        "</a:CautionaryAdvisoryLabel></a:CautionaryAdvisoryLabels><a:FormAttributes><a:FormVerb>take</a:FormVerb>"
        "</a:FormAttributes><a:FormAttributes><a:FormPlural>tablets</a:FormPlural></a:FormAttributes>"
        "<a:LastCountDate>2026-02-01T00:00:00</a:LastCountDate><a:RetailPrice>abc</a:RetailPrice></a:Product>"
        "<a:Product/>");
    // Byte 0x01 is not allowed as a character in XML 1.0 text.
    QTest::newRow("a bad character in a value") << scripts("<a:Script><a:Sig>a\x01b</a:Sig></a:Script>");
    QTest::newRow("bytes that are not UTF-8 in a value") << scripts("<a:Script><a:Sig>a\xff\xfe b</a:Sig></a:Script>");
    QTest::newRow("an undeclared entity") << scripts("<a:Script><a:Sig>&nbsp;</a:Sig></a:Script>");
    QTest::newRow("a mismatched end tag") << scripts("<a:Script><a:Code>1</a:Cod></a:Script>");
    // An unclosed element after the response inside the body.
    QTest::newRow("text after the body element") << envelope(
        "<GetScriptsResponse xmlns=\"http://tempuri.org/\"/><trailing>");
}

void TestMinfosReplyReaders::edgeCases()
{
    QFETCH(QByteArray, bytes);
    compareAll(bytes);
}

// The streamed values themselves, beyond agreeing with the tree: the
// order of items and the texts as sent.
void TestMinfosReplyReaders::streamedValues()
{
    // The field values keep their padding and an entity, so the values themselves show whether the
    // streamed reader trims or decodes.
    const QByteArray bytes = legacy(
        "<a:Record><a:Fields><a:Field><a:Name>prod_no</a:Name><a:Value> 17 </a:Value></a:Field>"
        "<a:Field><a:Name>name</a:Name><a:Value>PANADOL &amp; CO</a:Value></a:Field></a:Fields></a:Record>"
        "<a:Record><a:Fields><a:Field><a:Name>prod_no</a:Name><a:Value>18</a:Value></a:Field></a:Fields></a:Record>");
    Legacy::TNS__LegacyFindRecordsResponse response;
    KDSoapMessage fault;
    // Here the whole reply is handed over at once rather than in pieces.
    QVERIFY(Minfos::SoapReader<Legacy::TNS__LegacyFindRecordsResponse>::read(bytes, &response, &fault));
    const Legacy::Q1__FindRecordsResult result = response.legacyFindRecordsResult();
    QCOMPARE(result.table(), QStringLiteral("PRODUCT7"));
    QVERIFY(!result.hasValueForError());
    const QList<QSharedPointer<Legacy::Q1__Record>> records = result.records().record();
    QCOMPARE(records.size(), 2);
    const QList<Legacy::Q1__Field> first = records[0]->fields().field();
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].value(), QStringLiteral(" 17 "));
    QCOMPARE(first[1].name(), QStringLiteral("name"));
    QCOMPARE(first[1].value(), QStringLiteral("PANADOL & CO"));
    QVERIFY(!first[1].hasValueForRaw());
    // QList::value gives a default field when the list is empty, so a missing field fails the
    // compare instead of crashing the test.
    QCOMPARE(records[1]->fields().field().value(0).value(), QStringLiteral("18"));
}

void TestMinfosReplyReaders::pageColumns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("padded, repeated and raw-only fields, a record without Fields") << fileBytes(
        QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/minfos/data/replies/LegacyFindRecords_rows.xml"));
    // Fields with no value, an empty value, a blank value and no name, a name used twice, a second
    // Fields list in one record and a record with an empty Fields list.
    QTest::newRow("missing, empty and blank values, a nameless field, repeated Fields") << legacy(
        "<a:Record><a:Fields><a:Field><a:Name>prod_no</a:Name></a:Field><a:Field><a:Name>mnpn</a:Name><a:Value/>"
        "</a:Field><a:Field><a:Name>name</a:Name><a:Value>  </a:Value></a:Field><a:Field><a:Value>x</a:Value></a:Field>"
        "<a:Field><a:Name>prod_no</a:Name><a:Value>9</a:Value></a:Field></a:Fields>"
        "<a:Fields><a:Field><a:Name>pack</a:Name><a:Value>\t100 </a:Value></a:Field></a:Fields></a:Record>"
        "<a:Record><a:Fields/></a:Record>");
}

// The page gives each record's columns as the runners read them from the
// generated record (trimmedColumnValue), a name it never saw included.
void TestMinfosReplyReaders::pageColumns()
{
    QFETCH(QByteArray, bytes);
    Legacy::TNS__LegacyFindRecordsResponse response;
    KDSoapMessage fault;
    // The same bytes are read twice, once into the generated response and once into the page, so
    // the page can be checked against the generated record.
    QVERIFY(Minfos::SoapReader<Legacy::TNS__LegacyFindRecordsResponse>::read(bytes, &response, &fault));
    Minfos::LegacyPage page;
    QVERIFY(Minfos::SoapReader<Minfos::LegacyPage>::read(bytes, &page, &fault));
    const Legacy::Q1__FindRecordsResult result = response.legacyFindRecordsResult();
    QVERIFY(page.hasResult());
    QCOMPARE(page.table(), result.table());
    QCOMPARE(page.error(), result.error());
    const QList<QSharedPointer<Legacy::Q1__Record>> records = result.records().record();
    QCOMPARE(page.size(), records.size());
    // Names are gathered from every record, empty and repeated names included, and each record is
    // asked for all of them, so columns that only other records hold are checked too.
    QStringList names = {QStringLiteral("absent")};
    for (const QSharedPointer<Legacy::Q1__Record> &record : records) {
        for (const Legacy::Q1__Field &field : record->fields().field())
            names << field.name();
    }
    for (int i = 0; i < records.size(); ++i) {
        // Record i of the page must match record i of the generated list, so the order of records
        // must be the same.
        QCOMPARE(page.hasFields(i), records[i]->hasValueForFields());
        for (const QString &name : qAsConst(names))
            QCOMPARE(page.value(i, name), Minfos::trimmedColumnValue(*records[i], name).value());
    }
}

TAVRIN_TEST_CORE_MAIN(TestMinfosReplyReaders)
#include "test_minfos_reply_readers.moc"
