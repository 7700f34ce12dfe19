/*
 * Flattens a LegacyFindRecords result into a compact page: each record notes where its cells and
 * its text begin, each cell holds a column number and a byte length, and every value's UTF-8 bytes
 * go end to end into one buffer. Column names are numbered once per page by columnIndex. To find a
 * column, value walks the record's cells and adds up their lengths to reach the value's offset.
 */
#include "legacypage.h"

#include <algorithm>

namespace Minfos {

LegacyPage::LegacyPage(const Legacy::TNS__LegacyFindRecordsResponse &response)
{
    if (!response.hasValueForLegacyFindRecordsResult())
        return;
    const Legacy::Q1__FindRecordsResult result = response.legacyFindRecordsResult();
    setHasResult();
    setTable(result.table());
    setError(result.error());
    const QList<QSharedPointer<Legacy::Q1__Record>> list = result.records().record();
    for (const QSharedPointer<Legacy::Q1__Record> &record : list)
        append(record ? *record : Legacy::Q1__Record());
}

void LegacyPage::append(const Legacy::Q1__Record &record)
{
    const int firstCell = int(cells.size());
    records.push_back({firstCell, int(text.size()), record.hasValueForFields()});
    const QList<Legacy::Q1__Field> fields = record.fields().field();
    for (const Legacy::Q1__Field &field : fields) {
        // The first field of a name is the column's, as trimmedColumnValue
        // reads it.
        const int column = columnIndex(field.name());
        const auto end = cells.cend();
        // Only this record's cells are searched, so a repeated field name keeps its first value
        // and the later ones add no bytes.
        if (std::find_if(cells.cbegin() + firstCell, end, [column](const Cell &c) { return c.column == column; })
            != end)
            continue;
        const QString value = field.value();
        // A Value of "  AB " is stored as the two bytes of "AB" with cell length 2; an empty or
        // all-blank Value gets length 0 and reads back as an empty string.
        const QByteArray bytes = QStringRef(&value).trimmed().toUtf8();
        cells.push_back({column, int(bytes.size())});
        text += bytes;
    }
}

QString LegacyPage::value(int record, const QString &column) const
{
    // A name that no field of the page carried has no number, so it reads as empty for every
    // record and adds nothing to names.
    const int index = nameIndex.value(column, -1);
    if (index < 0)
        return QString();
    const Record &found = records.at(record);
    const auto end = std::size_t(record) + 1 < records.size() ? cells.cbegin() + records[record + 1].firstCell
                                                              : cells.cend();
    int begin = found.textBegin;
    for (auto cell = cells.cbegin() + found.firstCell; cell != end; ++cell) {
        if (cell->column == index)
            return cell->length > 0 ? QString::fromUtf8(text.constData() + begin, cell->length) : QString();
        // Offsets accumulate: with cells of lengths 3 and then 2, the second value starts at
        // textBegin + 3.
        begin += cell->length;
    }
    return QString();
}

int LegacyPage::columnIndex(const QString &name)
{
    const auto known = nameIndex.constFind(name);
    if (known != nameIndex.cend())
        return *known;
    const int index = int(names.size());
    names << name;
    nameIndex.insert(name, index);
    return index;
}

} // namespace Minfos
