/*
 * Checks the settings file's raw bytes before anything reads it. prepare converts UTF-16 with a
 * byte-order mark, and unmarked bytes that are not UTF-8 but are plain Windows-1252 text, to UTF-8
 * through convertToUtf8. That function first keeps a copy of the original, then saves the new text
 * through QSaveFile. Any other file is reported as unreadable and left untouched, and prepare
 * returns false.
 */
#include "settings/settingsencoding.h"

#include "log/privatefiles.h"
#include "settings/settingsstatus.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

namespace SettingsEncoding {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A name beside path that no file has yet.
QString freeOriginalName(const QString &path, const char *suffix)
{
    QString name = path + QLatin1String(suffix);
    // With "file.utf16-original" taken, the names tried next are "file.utf16-original-2", "-3" and
    // so on.
    for (int n = 2; QFile::exists(name); ++n)
        name = path + QLatin1String(suffix) + QLatin1Char('-') + QString::number(n);
    return name;
}

// Writes text over path as UTF-8 once the file as it was is kept beside it
// under suffix, and says so in one warning line. encoding names what the
// file was read as.
bool convertToUtf8(const QString &path, const QString &text, const QString &encoding, const char *suffix)
{
    const QString original = freeOriginalName(path, suffix);
    // If no copy can be made, the file is never overwritten.
    if (!QFile::copy(path, original)) {
        SettingsStatus::reportUnreadable(
            path, QStringLiteral("it is saved as %1 and its original could not be kept as \"%2\" before converting "
                                 "it to UTF-8; the agent does not start until it is saved as UTF-8")
                      .arg(encoding, shown(original)));
        return false;
    }
    // The copy holds the same settings as the file, so it is restricted the same way.
    PrivateFiles::restrictFile(original);
    QSaveFile converted(path);
    // QSaveFile writes to a temporary file and replaces the original only on commit, so a failed
    // write leaves the original in place.
    if (!converted.open(QIODevice::WriteOnly) || converted.write(text.toUtf8()) < 0 || !converted.commit()) {
        SettingsStatus::reportUnreadable(
            path, QStringLiteral("it is saved as %1 and could not be converted to UTF-8 (%2); the agent does not "
                                 "start until it is saved as UTF-8")
                      .arg(encoding, converted.errorString()));
        return false;
    }
    // Restricted again, because the commit puts a new file at path.
    PrivateFiles::restrictFile(path);
    qWarning().noquote() << QStringLiteral("Settings file \"%1\" was saved as %2: it now holds the same settings "
                                           "as UTF-8, and the file as it was is kept as \"%3\"")
                                .arg(shown(path), encoding, shown(original));
    return true;
}

bool convertUtf16(const QString &path, const QByteArray &bytes, const char *codecName)
{
    QTextCodec *codec = QTextCodec::codecForName(codecName);
    QTextCodec::ConverterState state;
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // invalidChars counts bad sequences; remainingChars is nonzero when the bytes stop in the
    // middle of a unit, such as after an odd byte count.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        SettingsStatus::reportUnreadable(
            path, QStringLiteral("it is marked as %1 but is not valid %1 text; correct it (or save it as UTF-8), "
                                 "the agent does not start until then")
                      .arg(QLatin1String(codecName)));
        return false;
    }
    // The mark decodes as U+FEFF and is dropped, so the UTF-8 file starts without one.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return convertToUtf8(path, text, QLatin1String(codecName), utf16OriginalSuffix);
}

QString byteAt(const QByteArray &bytes, qint64 offset)
{
    // Two lowercase hex digits, for example "byte 0x9d at offset 17".
    return QStringLiteral("byte 0x%1 at offset %2")
        .arg(uchar(bytes.at(int(offset))), 2, 16, QLatin1Char('0'))
        .arg(offset);
}

} // namespace

qint64 firstInvalidUtf8(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qint64 size = bytes.size();
    for (qint64 i = 0; i < size;) {
        const unsigned char lead = data[i];
        int length = 0;
        quint32 minimum = 0;
        quint32 code = 0;
        // The lead byte's top bits give the sequence length and the bits it carries; for example,
        // 0xC3 starts two bytes and carries 0x03.
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07;
        } else {
            // A continuation byte (10xxxxxx), or 0xF8 and above, cannot lead a sequence.
            return i;
        }
        if (i + length > size)
            return i;
        for (int k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return i;
            // Each continuation byte must be 10xxxxxx and adds six bits; C3 A9 gives (0x03 << 6) |
            // 0x29 = 0xE9.
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end are not UTF-8.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += length;
    }
    return -1;
}

qint64 firstNotWindows1252Text(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qint64 i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = data[i];
        // Tab, line feed and carriage return pass because text lines hold them; DEL and the other
        // C0 controls do not.
        const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
        const bool undefined = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        if (control || undefined)
            return i;
    }
    return -1;
}

bool prepare(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return true;   // a missing file is made afresh; an unreadable one is reported on opening
    const QByteArray bytes = file.readAll();
    file.close();

    // FF FE followed by 00 00 is the UTF-32 little-endian mark, not UTF-16, so it is left to the
    // NUL check below.
    if (bytes.startsWith("\xFF\xFE") && !bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        return convertUtf16(path, bytes, "UTF-16LE");
    if (bytes.startsWith("\xFE\xFF"))
        return convertUtf16(path, bytes, "UTF-16BE");

    const qint64 invalid = firstInvalidUtf8(bytes);
    // NUL is plain ASCII to the UTF-8 walk, so it is tested separately.
    if (invalid < 0 && !bytes.contains('\0'))
        return true;

    QString problem;
    // Tested first, because a file with NULs may be valid UTF-8 apart from them, which leaves
    // invalid at -1 for byteAt.
    if (bytes.contains('\0')) {
        problem = QStringLiteral("it holds NUL bytes, so it is no UTF-8 text (perhaps UTF-16 without its "
                                 "byte-order mark)");
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        problem = QStringLiteral("it is marked as UTF-8 but is not valid UTF-8 text (%1 is not UTF-8)")
                      .arg(byteAt(bytes, invalid));
    } else {
        // Not UTF-8 and unmarked: on Windows that is the code page an editor
        // saves as "ANSI", unless the bytes are no text at all.
        const qint64 odd = firstNotWindows1252Text(bytes);
        // No byte is a control or undefined, so every byte decodes to a character of its own and
        // none is lost.
        if (odd < 0) {
            QTextCodec *codec = QTextCodec::codecForName("Windows-1252");
            return convertToUtf8(path, codec->toUnicode(bytes), QStringLiteral("Windows-1252 (the Windows code page)"),
                                 windows1252OriginalSuffix);
        }
        problem = QStringLiteral("it is not UTF-8 text (%1 is not UTF-8), nor text in the Windows code page "
                                 "(%2 is not text in it), so it looks damaged")
                      .arg(byteAt(bytes, invalid), byteAt(bytes, odd));
    }
    // Every rejected file is reported once per cause through SettingsStatus and left unchanged.
    SettingsStatus::reportUnreadable(path, problem + QStringLiteral("; save it as UTF-8, the agent does not start "
                                                                    "until then and leaves the file as it is"));
    return false;
}

} // namespace SettingsEncoding
