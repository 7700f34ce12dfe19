#pragma once

#include <QString>
#include <QtGlobal>

class QSettings;

// Reads a whole number from the settings within the range the setting
// allows. A value that is not a whole number, does not fit 64 bits or lies
// outside the range is not guessed at: this run uses the default, one warning
// names the key and the value as written, and the file keeps what the
// administrator wrote.
struct BoundedNumber
{
    enum class Source {
        Missing, // no such key: the default
        Stored,  // the stored value, within range
        Refused  // present but unusable: the default, with a warning
    };

    qint64 value = 0;
    Source source = Source::Missing;

    bool isMissing() const { return source == Source::Missing; }
    bool isRefused() const { return source == Source::Refused; }

    static BoundedNumber read(const QSettings &settings, const QString &key, qint64 defaultValue,
                              qint64 minimum, qint64 maximum);

    // The parse alone: the value when text is a whole number in range.
    static bool parse(const QString &text, qint64 minimum, qint64 maximum, qint64 *value);
};
