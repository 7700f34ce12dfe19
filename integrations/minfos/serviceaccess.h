#pragma once

#include <QString>

class QSettings;

namespace Minfos {

// How the Minfos services are reached: the HTTP user and password every
// client answers the server's challenge with, and how long one SOAP call
// may take. Read from the settings; the password is kept there as Cipher
// text and is never logged.
struct ServiceAccess
{
    static constexpr const char *userKey = "Integration/minfosServiceUser";
    static constexpr const char *passwordKey = "Integration/minfosServicePassword";
    static constexpr const char *timeoutKey = "Integration/minfosSoapTimeout";
    static constexpr const char *defaultUser = "QZB40721";
    // The services' own password, used while the settings name none.
    static constexpr const char *defaultPassword = "tR8vKw2mPq5XnL0sYd3J";
    static constexpr int defaultTimeoutSeconds = 60;
    static constexpr int maximumTimeoutSeconds = 3600;

    QString user = QString::fromLatin1(defaultUser);
    QString password = QString::fromLatin1(defaultPassword);
    int timeoutSeconds = defaultTimeoutSeconds;

    int timeoutMs() const { return timeoutSeconds * 1000; }

    // A password that cannot be decrypted is named in one log line (the key,
    // never the text) and the built-in one is used; a time-out that is not a
    // whole number from 1 to maximumTimeoutSeconds gives the default.
    static ServiceAccess read(const QSettings &settings);
    // Stores password as Cipher text (tests, installation tools).
    static void storePassword(QSettings &settings, const QString &password);
};

} // namespace Minfos
