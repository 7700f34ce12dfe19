#pragma once

#include <QString>
#include <Qt>

namespace OpenApi {

// How date-times are written and read, when a caller overrides the client's
// default format. Nothing in the agent sets these, so the defaults hold.
template <class Runtime>
class SerializerSettings
{
public:
    struct DateTimeFormat
    {
        bool formatSet = false;     // format holds a QDateTime format text
        QString format;
        bool enumSet = false;       // dateFormat is used
        Qt::DateFormat dateFormat = Runtime::defaultDateFormat;
    };

    // One object per client, made on first use (also when two threads make
    // their first conversion at once) and never released, so conversions on
    // pool threads cannot outlive it at exit.
    static SerializerSettings *instance()
    {
        static SerializerSettings *const settings = new SerializerSettings;
        return settings;
    }

    DateTimeFormat dateTimeFormat() const { return fields; }
    // Set before the first conversion that should see them; conversions
    // read the fields without a lock.
    void setDateTimeFormat(const DateTimeFormat &format) { fields = format; }

private:
    SerializerSettings() = default;
    DateTimeFormat fields;
};

} // namespace OpenApi
