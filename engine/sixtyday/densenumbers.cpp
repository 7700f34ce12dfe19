/*
 * TextNumbers::insert gets a text's number through NumberIndex. Only for a new text does it copy
 * the UTF-16 units into the current block and record the block and offset, the length and the
 * hash. textOf rebuilds a view from those records.
 */
#include "sixtyday/densenumbers.h"

#include <QHash>

#include <algorithm>

std::pair<quint32, bool> TextNumbers::insert(QStringView text)
{
    const quint32 hash = qHash(text);
    const auto found = index.findOrPlace(
        hash, size(), [&](quint32 n) { return hashes[n] == hash && textOf(n) == text; },
        [this](quint32 n) { return hashes[n]; });
    if (!found.second)
        return found;
    const qsizetype length = text.size();
    // usedInLast starts at blockUnits, so the first insert opens a block. A block too full for the
    // text keeps its unused tail.
    if (blocks.empty() || usedInLast + length > blockUnits) {
        // A text longer than a block gets one of its own.
        blocks.emplace_back(new char16_t[std::max(blockUnits, length)]);
        usedInLast = 0;
    }
    std::copy_n(text.utf16(), length, blocks.back().get() + usedInLast);
    starts.append(quint64(blocks.size() - 1) << 32 | quint64(usedInLast));
    lengths.append(quint32(length));
    hashes.append(hash);
    usedInLast += length;
    return found;
}

QStringView TextNumbers::textOf(quint32 number) const
{
    const quint64 start = starts[number];
    return QStringView(blocks[start >> 32].get() + (start & 0xffffffffu), qsizetype(lengths[number]));
}
