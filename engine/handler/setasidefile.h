#pragma once

#include <QJsonObject>
#include <QString>

// Records the local database refused poll after poll are kept here whole, so
// that they no longer hold their partner's window and nothing is lost: one
// JSON object per line, appended, in the application-data folder, readable
// by the user alone. Main thread only.
namespace SetAsideFile {

inline constexpr const char *fileName = "SetAsideRecords.jsonl";

QString path();

// Appends entry as one line. Returns false, with the reason in *error, when
// the line could not be written whole.
bool append(const QJsonObject &entry, QString *error);

} // namespace SetAsideFile
