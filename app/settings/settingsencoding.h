#pragma once

#include <QString>

// The settings file is UTF-8 text; an editor may save it otherwise. Run
// once at start, before anything reads the file:
// - a file saved as UTF-16 (little or big endian, with its byte-order mark,
//   as Windows editors save "Unicode") is converted to UTF-8 in place, the
//   original kept beside it, and a warning says so;
// - a file that is not UTF-8 and has no byte-order mark is read as
//   Windows-1252, the code page Windows editors save as "ANSI", and
//   converted the same way;
// - a file that is no text in either (NUL bytes or other control bytes,
//   bytes Windows-1252 leaves undefined), or a marked file that is not what
//   its mark says, is named in a critical line and left exactly as it is:
//   reading it as text would write it back damaged. The agent does not
//   start until it is corrected.
namespace SettingsEncoding {

// The copy of a converted file: "<file>.utf16-original" or
// "<file>.windows-1252-original" (a number added when that name is taken).
inline constexpr const char *utf16OriginalSuffix = ".utf16-original";
inline constexpr const char *windows1252OriginalSuffix = ".windows-1252-original";

// False when the file cannot be used as it is (already reported).
bool prepare(const QString &path);

// The offset of the first byte that is not part of valid UTF-8, or -1.
qint64 firstInvalidUtf8(const QByteArray &bytes);

// The offset of the first byte that no text in Windows-1252 holds, or -1:
// a control byte other than tab, line feed and carriage return, or one of
// the five bytes the code page leaves undefined.
qint64 firstNotWindows1252Text(const QByteArray &bytes);

} // namespace SettingsEncoding
