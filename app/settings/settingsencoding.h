#pragma once

#include <QString>

// The settings file is UTF-8 text; an editor may save it otherwise. Run
// once at start, before anything reads the file:
// - a file saved as UTF-16 (little or big endian, with its byte-order mark,
//   as Windows editors save "Unicode") is converted to UTF-8 in place, the
//   original kept beside it, and a warning says so;
// - a file that is not UTF-8 text (a legacy code page, UTF-16 without its
//   mark) is named in a critical line and left exactly as it is: guessing
//   its encoding could change a value, and reading it as UTF-8 would write
//   it back damaged. The agent does not start until it is corrected.
namespace SettingsEncoding {

// The copy of a converted file: "<file>.utf16-original" (a number added
// when that name is taken).
inline constexpr const char *originalSuffix = ".utf16-original";

// False when the file cannot be used as it is (already reported).
bool prepare(const QString &path);

// The offset of the first byte that is not part of valid UTF-8, or -1.
qint64 firstInvalidUtf8(const QByteArray &bytes);

} // namespace SettingsEncoding
