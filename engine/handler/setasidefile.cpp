/*
 * Appends one compact JSON line to the set-aside file in the application-data folder. It creates
 * the folder first and restricts the file's access through PrivateFiles after opening it.
 */
#include "handler/setasidefile.h"

#include "log/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

QString SetAsideFile::path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QString::fromLatin1(fileName));
}

bool SetAsideFile::append(const QJsonObject &entry, QString *error)
{
    const QString file = path();
    if (!PrivateFiles::makeFolder(QFileInfo(file).absolutePath())) {
        *error = QStringLiteral("cannot make the folder of ") + file;
        return false;
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = out.errorString();
        return false;
    }
    PrivateFiles::restrictFile(file);
    // The size is taken after opening in append mode, so resize(before) cuts away only the bytes
    // this call added.
    const qint64 before = out.size();
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    if (out.write(line) != line.size() || !out.flush()) {
        *error = out.errorString();
        // No half line, which would spoil the next one.
        out.resize(before);
        return false;
    }
    return true;
}
