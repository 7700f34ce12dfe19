// The LegacyFindRecords reply, read element by element (soapstream.h):
// into the generated response, or into a page (legacypage.h) a record at a
// time, each read as the generated record is and then let go.
#include "legacypage.h"
#include "soapstream.h"

namespace Minfos {
namespace SoapStream {
namespace {

using Field = Legacy::Q1__Field;
using Fields = Legacy::Q1__ArrayOfField;
using Record = Legacy::Q1__Record;
using Records = Legacy::Q1__ArrayOfRecord;
using Result = Legacy::Q1__FindRecordsResult;

} // namespace

void readElement(Reader &reader, Field &field)
{
    // The children table is a function-local static, so it is built on the first read and reused
    // by every later one.
    static const Child<Field> children[] = {SOAP_LEAF(Field, Name), SOAP_LEAF(Field, Raw), SOAP_LEAF(Field, Value)};
    readChildren(reader, field, children);
}

void readElement(Reader &reader, Fields &fields)
{
    // Fields is read as a list of items named Field, through the generated type's own getter and
    // setter.
    readList<&Fields::field, &Fields::setField>(reader, fields, QLatin1String("Field"));
}

void readElement(Reader &reader, Record &record)
{
    static const Child<Record> children[] = {SOAP_NESTED(Record, Fields, fields)};
    readChildren(reader, record, children);
}

void readElement(Reader &reader, Records &records)
{
    readList<&Records::record, &Records::setRecord>(reader, records, QLatin1String("Record"));
}

void readElement(Reader &reader, Result &result)
{
    // These are the same three children, Table, Records and Error, that the page reader below
    // handles.
    static const Child<Result> children[] = {SOAP_LEAF(Result, Table), SOAP_NESTED(Result, Records, records),
                                             SOAP_LEAF(Result, Error)};
    readChildren(reader, result, children);
}

void readElement(Reader &reader, Legacy::TNS__LegacyFindRecordsResponse &response)
{
    using R = Legacy::TNS__LegacyFindRecordsResponse;
    static const Child<R> children[] = {SOAP_NESTED(R, LegacyFindRecordsResult, legacyFindRecordsResult)};
    readChildren(reader, response, children);
}

// The page mirrors the response's readers above: the same children, and a
// record made anew for each Record item.
void readElement(Reader &reader, LegacyPage &page)
{
    using Entry = Child<LegacyPage>;
    // Each Record is read whole into a local generated record, copied into the page by append, and
    // freed when the lambda returns. Only one record at a time is held as generated objects.
    static const Entry records[] = {{QLatin1String("Record"), [](Reader &reader, LegacyPage &page) {
                                         Record record;
                                         readElement(reader, record);
                                         page.append(record);
                                     }}};
    static const Entry result[] = {
        {QLatin1String("Table"),
         [](Reader &reader, LegacyPage &page) { page.setTable(reader.leaf().value<QString>()); }},
        {QLatin1String("Records"), [](Reader &reader, LegacyPage &page) { readChildren(reader, page, records); }},
        {QLatin1String("Error"),
         [](Reader &reader, LegacyPage &page) { page.setError(reader.leaf().value<QString>()); }},
    };
    // hasResult is set when the element itself is seen, before its children, just as the
    // constructor from a response sets it whenever the result is present, even if it is empty.
    static const Entry response[] = {{QLatin1String("LegacyFindRecordsResult"), [](Reader &reader, LegacyPage &page) {
                                          page.setHasResult();
                                          readChildren(reader, page, result);
                                      }}};
    readChildren(reader, page, response);
}

} // namespace SoapStream

// Both readers are instantiated here so the templates are compiled against the readElement
// overloads this file defines.
template struct SoapStreamReader<Legacy::TNS__LegacyFindRecordsResponse>;
template struct SoapStreamReader<LegacyPage>;

// The tree path reads the whole generated response first and converts it with the LegacyPage
// constructor. If that read fails, the page is left as it was and false is returned.
bool SoapTreeReader<LegacyPage>::read(const QByteArray &body, LegacyPage *page, KDSoapMessage *fault)
{
    Legacy::TNS__LegacyFindRecordsResponse response;
    if (!SoapTreeReader<Legacy::TNS__LegacyFindRecordsResponse>::read(body, &response, fault))
        return false;
    *page = LegacyPage(response);
    return true;
}

} // namespace Minfos
