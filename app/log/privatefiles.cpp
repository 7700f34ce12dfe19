#include "log/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

#ifdef Q_OS_UNIX
constexpr QFileDevice::Permissions folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadUser | QFileDevice::WriteUser;
#endif

} // namespace

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The parents we make ourselves (the organisation's folder) are ours too;
    // folders that were there before keep their modes.
    QStringList made;
    for (QString at = absolute; !at.isEmpty() && !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        made.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    if (!QDir().mkpath(absolute))
        return false;
#ifdef Q_OS_UNIX
    for (const QString &folder : qAsConst(made))
        QFile::setPermissions(folder, folderMode);
    if (QFile::permissions(absolute) != folderMode)
        QFile::setPermissions(absolute, folderMode);
#endif
    return QFileInfo(absolute).isDir();
}

void restrictFile(const QString &path)
{
#ifdef Q_OS_UNIX
    if (QFile::exists(path) && QFile::permissions(path) != fileMode)
        QFile::setPermissions(path, fileMode);
#else
    Q_UNUSED(path)
#endif
}

} // namespace PrivateFiles
