#include "regularfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RegularFile {

namespace {

// Reads through readSome(data, count) -> bytes read, 0 at the end, -1 on
// an error that errorText() then describes. size is what the file held when
// it was opened: there is room for that and one byte more, grown only while
// the file keeps giving bytes, since making room for the whole cap first
// would cost every small file far more than its read. One byte more than
// the cap tells a file over it from one just at it.
template <typename ReadSome, typename ErrorText>
Read readWithin(qint64 size, qint64 maxBytes, ReadSome readSome, ErrorText errorText)
{
    Read result;
    const qint64 limit = maxBytes + 1;
    qint64 room = qBound<qint64>(1, size + 1, limit);
    QByteArray &bytes = result.bytes;
    for (;;) {
        const qint64 have = bytes.size();
        if (have == room) {
            if (room == limit)
                break;
            room = qMin(room * 2, limit);
        }
        bytes.resize(int(room));
        const qint64 got = readSome(bytes.data() + have, room - have);
        if (got < 0) {
            result.skipped = QStringLiteral("read error: ") + errorText();
            bytes.clear();
            return result;
        }
        bytes.resize(int(have + got));
        if (got == 0)
            break;
    }
    if (bytes.size() > maxBytes) {
        bytes.clear();
        result.skipped = QStringLiteral("over the size limit of %1 bytes").arg(maxBytes);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

Read read(const QString &path, qint64 maxBytes)
{
    Read result;
#ifdef Q_OS_UNIX
    // Non-blocking, so a pipe without a writer opens at once; no link
    // followed, so what was checked is what is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        result.skipped = QStringLiteral("cannot be opened: ") + QString::fromLocal8Bit(::strerror(errno));
        return result;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.skipped = QStringLiteral("not a regular file");
        return result;
    }
    // A regular file reads alike with or without O_NONBLOCK.
    result = readWithin(
        info.st_size, maxBytes,
        [fd](char *data, qint64 count) {
            ssize_t got;
            do {
                got = ::read(fd, data, size_t(count));
            } while (got < 0 && errno == EINTR);
            return qint64(got);
        },
        [] { return QString::fromLocal8Bit(::strerror(errno)); });
    ::close(fd);
    return result;
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) {
        result.skipped = QStringLiteral("not a regular file");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.skipped = QStringLiteral("cannot be opened: ") + file.errorString();
        return result;
    }
    return readWithin(
        info.size(), maxBytes, [&file](char *data, qint64 count) { return file.read(data, count); },
        [&file] { return file.errorString(); });
#endif
}

} // namespace RegularFile
