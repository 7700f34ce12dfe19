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

Read readOpen(QFile &file, qint64 maxBytes)
{
    Read result;
    // One byte more than the cap tells a file over it from one just at it.
    result.bytes = file.read(maxBytes + 1);
    if (result.bytes.size() > maxBytes) {
        result.bytes.clear();
        result.skipped = QStringLiteral("over the size limit of %1 bytes").arg(maxBytes);
        return result;
    }
    if (file.error() != QFileDevice::NoError) {
        result.bytes.clear();
        result.skipped = QStringLiteral("read error: ") + file.errorString();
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
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.skipped = QStringLiteral("cannot be opened: ") + file.errorString();
        return result;
    }
    return readOpen(file, maxBytes);
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) {
        result.skipped = QStringLiteral("not a regular file");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.skipped = QStringLiteral("cannot be opened: ") + file.errorString();
        return result;
    }
    return readOpen(file, maxBytes);
#endif
}

} // namespace RegularFile
