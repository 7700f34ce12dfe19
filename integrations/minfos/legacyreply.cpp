// The LegacyFindRecords reply, read element by element (soapstream.h).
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
    static const Child<Field> children[] = {SOAP_LEAF(Field, Name), SOAP_LEAF(Field, Raw), SOAP_LEAF(Field, Value)};
    readChildren(reader, field, children);
}

void readElement(Reader &reader, Fields &fields)
{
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

} // namespace SoapStream

template struct SoapStreamReader<Legacy::TNS__LegacyFindRecordsResponse>;

} // namespace Minfos
