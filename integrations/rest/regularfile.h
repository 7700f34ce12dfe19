#pragma once

#include <QByteArray>
#include <QString>

// Reads a file from a folder that other programs (or people) write: only a
// regular file is read, never a device, a pipe or a folder, and never more
// than a cap, whatever its listing said about its size. A pipe is opened
// without waiting for a writer, so it cannot hold the reader.
namespace RegularFile {

struct Read
{
    bool ok = false;
    QByteArray bytes;
    QString skipped;   // why nothing was read
};

// path names the file itself: links are resolved by the caller, and a link
// in its place is refused rather than followed.
Read read(const QString &path, qint64 maxBytes);

} // namespace RegularFile
