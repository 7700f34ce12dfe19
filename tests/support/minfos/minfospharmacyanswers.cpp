/*
 * Answers each sent operation from the pharmacy held in MinfosStandInState, holding the state's
 * mutex while the pharmacy's lists are read. Record lookups filter those lists by the asked codes
 * and keep the pharmacy's order, and product answers can be cut to stocked items. The legacy
 * search turns the begin and end fields into bounds over the key's leading columns, keeps rows
 * between them, sorts them by key and trims to MaximumCount. An unknown table or key number gets
 * an Error text instead. setLegacyError rewrites such a response's error afterwards.
 */
#include "minfosdefaultanswers.h"

#include "minfoslegacyfields.h"
#include "minfosstandinstate.h"

#include <QMutexLocker>
#include <QSet>

#include <algorithm>

// The fixture pharmacy's answers to the sent operations.
namespace MinfosStandInAnswers {
namespace {

// The records of list whose code(record) is one of codes, in list order.
template <class Record, class Code>
QList<Record> withCodes(const QList<Record> &list, const QList<int> &codes, Code code)
{
    // A set, so that a large pharmacy answers a batch in one pass.
    const QSet<int> wanted(codes.begin(), codes.end());
    QList<Record> found;
    for (const Record &record : list) {
        // Repeated codes in the request still yield one copy of each record, because the wanted
        // codes form a set.
        if (wanted.contains(code(record)))
            found << record;
    }
    return found;
}

template <class Request>
QList<P::Q1__Product> onlyStockedIfAsked(QList<P::Q1__Product> products, const Request &request)
{
    // An absent flag and a false one both keep unstocked products; only a sent true removes them,
    // and the rest keep their order.
    if (request.hasValueForIncludeOnlyStockedItems() && request.includeOnlyStockedItems()) {
        products.erase(std::remove_if(products.begin(), products.end(),
                                      [](const P::Q1__Product &p) { return !p.isStocked(); }),
                       products.end());
    }
    return products;
}

template <class IntArray>
QList<int> intsOf(const IntArray &array)
{
    return array.int_();
}

// The row's values of the key columns, in key order.
QStringList keyOf(const MinfosPharmacy::LegacyRow &row, const QList<MinfosPharmacy::KeyColumn> &columns)
{
    QStringList key;
    for (const MinfosPharmacy::KeyColumn &column : columns) {
        // A column the row lacks gives an empty value; in a Number or Date key it fails to parse
        // and so sorts before every real value.
        QString value;
        for (const auto &field : row) {
            if (field.first == column.name) {
                value = field.second;
                break;
            }
        }
        key << value;
    }
    return key;
}

// The values a bound gives for the key's leading columns: it ends at the
// first key column the bound does not name.
QStringList boundOf(const L::Q1__ArrayOfField &fields, const QList<MinfosPharmacy::KeyColumn> &columns)
{
    const QList<L::Q1__Field> list = fields.field();
    QStringList bound;
    for (const MinfosPharmacy::KeyColumn &column : columns) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const L::Q1__Field &f) { return f.name() == column.name; });
        // A bound that names key columns 1 and 3 but not 2 stops after column 1; a bound with no
        // fields is empty and matches every row.
        if (it == list.end())
            break;
        bound << it->value();
    }
    return bound;
}

int compareKeys(const QStringList &key, const QStringList &bound, const QList<MinfosPharmacy::KeyColumn> &columns)
{
    // Only as many columns as the shorter list has are compared, so a short bound acts as a
    // prefix: key ("P1","O","12") against bound ("P1") gives 0.
    for (int i = 0; i < bound.size() && i < key.size(); ++i) {
        const int c = MinfosPharmacy::compareKeyValues(key[i], bound[i], columns[i].type);
        if (c != 0)
            return c;
    }
    return 0;
}

QSharedPointer<L::Q1__Record> recordOf(const MinfosPharmacy::LegacyRow &row)
{
    // Each row becomes a new record, with its fields in row order and Raw unset.
    auto record = QSharedPointer<L::Q1__Record>::create();
    record->setFields(legacyFieldsOf<L::Q1__ArrayOfField, L::Q1__Field>(row));
    return record;
}

} // namespace

S::TNS__SearchForScriptsByDispenseDateResponse defaultAnswer(MinfosStandInState &state,
                                                             const S::TNS__SearchForScriptsByDispenseDate &wrapper,
                                                             S::TNS__SearchForScriptsByDispenseDateResponse *)
{
    const S::Q1__SearchForScriptsByDispenseDateRequest request = wrapper.request();
    const QDateTime from = request.fromDateTime();
    const QDateTime to = request.toDateTime();
    QList<S::Q1__ScriptIdentifier> found;
    QMutexLocker lock(&state.mutex);
    for (const S::Q1__Script &script : qAsConst(state.pharmacy.scripts)) {
        const QDateTime dispensed = script.dispensedDate();
        // An invalid FromDateTime or ToDateTime leaves that end of the range open; both ends are
        // included.
        if ((from.isValid() && dispensed < from) || (to.isValid() && dispensed > to))
            continue;
        S::Q1__ScriptIdentifier identifier;
        identifier.setCode(script.code());
        identifier.setTag(script.tag());
        found << identifier;
    }
    S::Q1__ArrayOfScriptIdentifier array;
    array.setScriptIdentifier(found);
    S::TNS__SearchForScriptsByDispenseDateResponse response;
    response.setSearchForScriptsByDispenseDateResult(array);
    return response;
}

S::TNS__GetScriptsResponse defaultAnswer(MinfosStandInState &state, const S::TNS__GetScripts &wrapper,
                                         S::TNS__GetScriptsResponse *)
{
    const S::Q1__GetScriptsRequest request = wrapper.request();
    const QList<int> codeList = intsOf(request.scriptCodes());
    // Codes and numbers become sets; a script that matches either one is returned once, in
    // pharmacy order.
    const QSet<int> codes(codeList.begin(), codeList.end());
    const QStringList numberList = request.scriptNumbers().string();
    const QSet<QString> numbers(numberList.begin(), numberList.end());
    QList<S::Q1__Script> found;
    QMutexLocker lock(&state.mutex);
    for (const S::Q1__Script &script : qAsConst(state.pharmacy.scripts)) {
        if (codes.contains(script.code()) || numbers.contains(script.scriptNumber()))
            found << script;
    }
    S::Q1__ArrayOfScript array;
    array.setScript(found);
    S::TNS__GetScriptsResponse response;
    response.setGetScriptsResult(array);
    return response;
}

Ph::TNS__GetPharmacistsResponse defaultAnswer(MinfosStandInState &state, const Ph::TNS__GetPharmacists &wrapper,
                                              Ph::TNS__GetPharmacistsResponse *)
{
    const QList<int> codes = intsOf(wrapper.request().pharmacistCodes());
    QMutexLocker lock(&state.mutex);
    Ph::Q1__ArrayOfPharmacist array;
    // Asked codes with no record are simply absent, so an answer with no matches is an empty array
    // inside a present result.
    array.setPharmacist(withCodes(state.pharmacy.pharmacists, codes, [](const auto &p) { return p.code(); }));
    Ph::TNS__GetPharmacistsResponse response;
    response.setGetPharmacistsResult(array);
    return response;
}

Pr::TNS__GetPrescribersResponse defaultAnswer(MinfosStandInState &state, const Pr::TNS__GetPrescribers &wrapper,
                                              Pr::TNS__GetPrescribersResponse *)
{
    const QList<int> codes = intsOf(wrapper.request().prescriberCodes());
    QMutexLocker lock(&state.mutex);
    Pr::Q1__ArrayOfPrescriber array;
    array.setPrescriber(withCodes(state.pharmacy.prescribers, codes, [](const auto &p) { return p.code(); }));
    Pr::TNS__GetPrescribersResponse response;
    response.setGetPrescribersResult(array);
    return response;
}

P::TNS__GetProductsResponse defaultAnswer(MinfosStandInState &state, const P::TNS__GetProducts &wrapper,
                                          P::TNS__GetProductsResponse *)
{
    const P::Q1__GetProductsRequest request = wrapper.request();
    const QList<int> codes = intsOf(request.productCodes());
    QMutexLocker lock(&state.mutex);
    P::Q1__ArrayOfProduct array;
    // The stock filter runs after the code lookup, on matches already in pharmacy order.
    array.setProduct(onlyStockedIfAsked(
        withCodes(state.pharmacy.products, codes, [](const auto &p) { return p.code(); }), request));
    P::TNS__GetProductsResponse response;
    response.setGetProductsResult(array);
    return response;
}

P::TNS__GetProductsByMnpnsResponse defaultAnswer(MinfosStandInState &state, const P::TNS__GetProductsByMnpns &wrapper,
                                                 P::TNS__GetProductsByMnpnsResponse *)
{
    const P::Q1__GetProductsByMnpnsRequest request = wrapper.request();
    const QList<int> mnpns = intsOf(request.mnpns());
    QMutexLocker lock(&state.mutex);
    P::Q1__ArrayOfProduct array;
    // Products are matched by mnpn here instead of code, with the same stock filter.
    array.setProduct(onlyStockedIfAsked(
        withCodes(state.pharmacy.products, mnpns, [](const auto &p) { return p.mnpn(); }), request));
    P::TNS__GetProductsByMnpnsResponse response;
    response.setGetProductsByMnpnsResult(array);
    return response;
}

C::TNS__GetCustomersResponse defaultAnswer(MinfosStandInState &state, const C::TNS__GetCustomers &wrapper,
                                           C::TNS__GetCustomersResponse *)
{
    const QList<int> codes = intsOf(wrapper.request().customerCodes());
    QMutexLocker lock(&state.mutex);
    C::Q1__ArrayOfCustomer array;
    array.setCustomer(withCodes(state.pharmacy.customers, codes, [](const auto &c) { return c.code(); }));
    C::TNS__GetCustomersResponse response;
    response.setGetCustomersResult(array);
    return response;
}

L::TNS__LegacyFindRecordsResponse defaultAnswer(MinfosStandInState &state, const L::TNS__LegacyFindRecords &wrapper,
                                                L::TNS__LegacyFindRecordsResponse *)
{
    const L::Q1__FindRecordsRequest request = wrapper.findRequest();
    const QString table = request.table();
    L::Q1__FindRecordsResult result;
    result.setTable(table);
    L::TNS__LegacyFindRecordsResponse response;

    QMutexLocker lock(&state.mutex);
    const MinfosPharmacy &pharmacy = state.pharmacy;
    // A table with neither rows nor keys is unknown; one with rows but no key layout reaches the
    // next check and reports the key number as missing.
    if (!pharmacy.tables.contains(table) && !pharmacy.keys.contains(table)) {
        result.setError(QStringLiteral("Table %1 not found").arg(table));
    } else if (!pharmacy.keys.value(table).contains(request.keyNumber())) {
        result.setError(QStringLiteral("Key %1 is not a key of %2").arg(request.keyNumber()).arg(table));
    } else {
        const QList<MinfosPharmacy::KeyColumn> columns = pharmacy.keys.value(table).value(request.keyNumber());
        const QStringList begin = boundOf(request.beginKeyFields(), columns);
        const QStringList end = boundOf(request.endKeyFields(), columns);
        QList<QPair<QStringList, const MinfosPharmacy::LegacyRow *>> matching;
        // The const operator[] returns a copy without inserting, so a table that has keys but no
        // rows gives an empty record array, not an error.
        const QList<MinfosPharmacy::LegacyRow> &rows = pharmacy.tables[table];
        for (const MinfosPharmacy::LegacyRow &row : rows) {
            const QStringList key = keyOf(row, columns);
            // A row is kept when its key is at or after begin and at or before end, each compared
            // over that bound's columns only.
            if (compareKeys(key, begin, columns) >= 0 && compareKeys(key, end, columns) <= 0)
                matching.append({key, &row});
        }
        // The sort is stable, so rows whose keys compare equal keep their table order.
        std::stable_sort(matching.begin(), matching.end(), [&](const auto &a, const auto &b) {
            return compareKeys(a.first, b.first, columns) < 0;
        });
        // A negative MaximumCount counts as zero and returns no rows, and without the element
        // every match is returned; with 5 matches and MaximumCount 3, the last two sorted rows go.
        if (request.hasValueForMaximumCount() && matching.size() > std::max(request.maximumCount(), 0))
            matching.erase(matching.begin() + std::max(request.maximumCount(), 0), matching.end());
        QList<QSharedPointer<L::Q1__Record>> records;
        for (const auto &match : qAsConst(matching))
            records << recordOf(*match.second);
        L::Q1__ArrayOfRecord array;
        array.setRecord(records);
        result.setRecords(array);
    }
    // Every branch sets the result, and the Table was set beforehand, so the response always
    // carries a result element.
    response.setLegacyFindRecordsResult(result);
    return response;
}

void setLegacyError(L::TNS__LegacyFindRecordsResponse &response, const QString &text, bool keepRows)
{
    // Edits a copy of the result and writes it back; with keepRows false, the records are replaced
    // by an empty array and only the table and error remain.
    L::Q1__FindRecordsResult result = response.legacyFindRecordsResult();
    result.setError(text);
    if (!keepRows)
        result.setRecords(L::Q1__ArrayOfRecord());
    response.setLegacyFindRecordsResult(result);
}

} // namespace MinfosStandInAnswers
