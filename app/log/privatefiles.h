#pragma once

#include <QString>

class QFileDevice;

// Files that hold the agent's configuration, log or crash reports are for
// the user who runs it alone: on Linux folders are made 0700 and files 0600.
// Windows keeps them in the user's own profile folders, which do the same.
namespace PrivateFiles {

// Makes the folder and its missing parents; every folder it makes, and the
// folder itself, is user-only. Returns whether the folder exists.
bool makeFolder(const QString &path);
// Makes an existing file user-only.
void restrictFile(const QString &path);

} // namespace PrivateFiles
