#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ModelGen {

struct OutputFile
{
    QString path;
    QByteArray content;
};

// Writes each file whose content differs from what is on disk, each one
// whole or not at all (written beside and renamed over), so that an
// unchanged file keeps its time and nothing that includes it is rebuilt.
// Returns the error of the first file that could not be written, else empty.
QString writeChangedFiles(const QList<OutputFile> &files);

} // namespace ModelGen
