#pragma once

#include <QDataStream>
#include <QMetaType>

#include <new>

// A value whose reading runs out of memory, as Qt's reader does on a damaged
// "@Variant(...)" that declares a huge size: it is written normally and
// throws std::bad_alloc from inside Qt's settings reader.
struct DamagedBlob
{
    qint32 unused = 0;
};
Q_DECLARE_METATYPE(DamagedBlob)

inline QDataStream &operator<<(QDataStream &stream, const DamagedBlob &blob)
{
    return stream << blob.unused;
}

inline QDataStream &operator>>(QDataStream &, DamagedBlob &)
{
    throw std::bad_alloc();
}

inline void registerDamagedBlob()
{
    qRegisterMetaTypeStreamOperators<DamagedBlob>("DamagedBlob");
}
