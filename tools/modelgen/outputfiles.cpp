/*
 * Writes generated files only where their content differs from the file on disk, going through
 * QSaveFile so each file is replaced whole.
 */
#include "outputfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ModelGen {

namespace {

bool sameContent(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A differing size rules out a match without reading; a missing file fails to open and so
    // counts as changed.
    return file.size() == content.size() && file.open(QIODevice::ReadOnly)
           && file.readAll() == content;
}

} // namespace

QString writeChangedFiles(const QList<OutputFile> &files)
{
    for (const OutputFile &output : files) {
        if (sameContent(output.path, output.content))
            continue;
        if (!QDir().mkpath(QFileInfo(output.path).absolutePath()))
            return QStringLiteral("%1: cannot create its folder").arg(output.path);
        QSaveFile file(output.path);
        // commit renames the written temporary over the target; without it the old file stays.
        if (!file.open(QIODevice::WriteOnly) || file.write(output.content) != output.content.size()
            || !file.commit())
            return QStringLiteral("%1: cannot be written: %2").arg(output.path, file.errorString());
    }
    return QString();
}

} // namespace ModelGen
