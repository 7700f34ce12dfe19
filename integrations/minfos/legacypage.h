#pragma once

#include "soap/minfossoap.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace Minfos {

// A LegacyFindRecords reply as the runners read it: whether it carried its
// result, the result's Table and Error, and per record whether it came with
// Fields and the value of each column, as trimmedColumnValue gives it.
// A page of PRODUCT7 holds thousands of rows; as generated records (a
// shared record, a list and an object per field) it would take twice the
// reply again, so the values are held end to end in one UTF-8 text and
// the column names once per page.
//
// Made by the reply's stream reader (legacyreply.cpp) or from a response
// the value tree read; both read the same bytes to the same page. A value,
// no thread of its own: any thread, one at a time while it is being made.
class LegacyPage
{
public:
    LegacyPage() = default;
    explicit LegacyPage(const Legacy::TNS__LegacyFindRecordsResponse &response);

    // Whether the reply held a LegacyFindRecordsResult element.
    bool hasResult() const { return m_hasResult; }
    QString table() const { return m_table; }
    QString error() const { return m_error; }
    // The records of the reply, those without Fields included.
    int size() const { return int(records.size()); }
    bool hasFields(int record) const { return records.at(record).hasFields; }
    // The first field named column of the record, its Value trimmed of
    // white space at both ends; empty when the record has none or it has
    // no Value.
    QString value(int record, const QString &column) const;
    // The names the fields of the page carry, in the order first seen.
    QStringList columns() const { return names; }

    // Making a page, in reply order.
    void setHasResult() { m_hasResult = true; }
    void setTable(const QString &table) { m_table = table; }
    void setError(const QString &error) { m_error = error; }
    void append(const Legacy::Q1__Record &record);

private:
    struct Record
    {
        int firstCell = 0;
        int textBegin = 0;
        bool hasFields = false;
    };
    // One column's value of a record: the next length bytes of text.
    struct Cell
    {
        int column = 0;
        int length = 0;
    };

    int columnIndex(const QString &name);

    bool m_hasResult = false;
    QString m_table;
    QString m_error;
    QStringList names;
    QHash<QString, int> nameIndex;
    std::vector<Record> records;
    std::vector<Cell> cells;
    // The values, UTF-8, record after record.
    QByteArray text;
};

} // namespace Minfos
