#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// Compact tables for what a 60-day run keeps for a whole year (script
// numbers, patients, visits), which node-based hash sets hold at three to
// four times the size of the keys. Each gives every distinct key a number
// 0, 1, 2... in the order first seen. Keys are compared exactly. Not
// thread-safe; one run owns its tables.

// Numbers stored in blocks, so that growing never copies what is held.
template <typename T>
class BlockVector
{
public:
    quint32 size() const { return count; }
    const T &operator[](quint32 i) const { return blocks[i >> blockBits][i & blockMask]; }
    void append(const T &value)
    {
        if ((count & blockMask) == 0)
            blocks.emplace_back(new T[blockSize]);
        blocks.back()[count & blockMask] = value;
        ++count;
    }

private:
    static constexpr int blockBits = 12;
    static constexpr quint32 blockSize = 1u << blockBits;
    static constexpr quint32 blockMask = blockSize - 1;
    std::vector<std::unique_ptr<T[]>> blocks;
    quint32 count = 0;
};

// The open-addressing index both tables share: cells hold number + 1 (0 is
// free), probed linearly from the key's hash. The owner keeps the keys and
// answers for a number's hash and whether it is the key looked for.
class NumberIndex
{
public:
    // The number of the key with this hash for which isKey(number) holds,
    // or the new number `next`, placed (first is whether it was new).
    template <typename IsKey, typename HashOf>
    std::pair<quint32, bool> findOrPlace(quint32 hash, quint32 next, IsKey isKey, HashOf hashOf)
    {
        if (quint64(next + 1) * 4 > quint64(cells.size()) * 3)
            grow(next, hashOf);
        const quint32 mask = quint32(cells.size() - 1);
        for (quint32 at = hash & mask;; at = (at + 1) & mask) {
            const quint32 held = cells[at];
            if (held == 0) {
                cells[at] = next + 1;
                return {next, true};
            }
            if (isKey(held - 1))
                return {held - 1, false};
        }
    }

private:
    template <typename HashOf>
    void grow(quint32 count, HashOf hashOf)
    {
        std::vector<quint32> larger(cells.empty() ? 64 : cells.size() * 2, 0);
        const quint32 mask = quint32(larger.size() - 1);
        for (quint32 n = 0; n < count; ++n) {
            quint32 at = hashOf(n) & mask;
            while (larger[at] != 0)
                at = (at + 1) & mask;
            larger[at] = n + 1;
        }
        cells.swap(larger);
    }

    std::vector<quint32> cells;
};

// 64-bit keys (packed pairs of numbers) to dense numbers.
class KeyNumbers
{
public:
    quint32 size() const { return keys.size(); }
    // The key's number and whether it was new.
    std::pair<quint32, bool> insert(quint64 key)
    {
        const auto found = index.findOrPlace(
            mix(key), keys.size(), [&](quint32 n) { return keys[n] == key; },
            [this](quint32 n) { return mix(keys[n]); });
        if (found.second)
            keys.append(key);
        return found;
    }

private:
    static quint32 mix(quint64 key)
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        key *= 0xc4ceb9fe1a85ec53ULL;
        key ^= key >> 33;
        return quint32(key);
    }

    NumberIndex index;
    BlockVector<quint64> keys;
};

// Texts to dense numbers. The texts are copied once into blocks of UTF-16
// code units (no allocation of their own), beside their hashes.
class TextNumbers
{
public:
    quint32 size() const { return starts.size(); }
    std::pair<quint32, bool> insert(QStringView text);

private:
    QStringView textOf(quint32 number) const;

    static constexpr qsizetype blockUnits = 1 << 15;
    NumberIndex index;
    std::vector<std::unique_ptr<char16_t[]>> blocks;
    qsizetype usedInLast = blockUnits;
    // Per number: where its text starts (block << 32 | offset) and its
    // length, and its hash.
    BlockVector<quint64> starts;
    BlockVector<quint32> lengths;
    BlockVector<quint32> hashes;
};
