#pragma once

#include "settings/replylimits.h"

#include <QString>

class QSettings;

namespace Minfos {

// How the Minfos services are reached: the HTTP user and password every
// client answers the server's challenge with, how long one SOAP call may
// take and how much its reply may bring. Read from the settings; the
// password is kept there as Cipher text and is never logged.
struct ServiceAccess
{
    static constexpr const char *userKey = "Integration/minfosServiceUser";
    static constexpr const char *passwordKey = "Integration/minfosServicePassword";
    static constexpr const char *timeoutKey = "Integration/minfosSoapTimeout";
    static constexpr const char *defaultUser = "QZB40721";
    // The services' own password, used while the settings name none.
    static constexpr const char *defaultPassword = "tR8vKw2mPq5XnL0sYd3J";
    static constexpr int maximumTimeoutSeconds = 3600;

    QString user = QString::fromLatin1(defaultUser);
    QString password = QString::fromLatin1(defaultPassword);
    // The bound on one whole call: the SOAP library's own unless the
    // settings name one. A dispensing server may think for minutes over a
    // long window of scripts before its first byte, so a call is not cut
    // short for being slow, only for never ending.
    int timeoutMs = libraryTimeoutMs();
    // The reply caps every partner shares; a call's reply is held to the
    // one of its kind (a connection test's is short).
    ReplyLimits replyLimits;
    ReplyLimits::Kind replyKind = ReplyLimits::Kind::Data;

    qint64 replyLimitBytes() const { return replyLimits.of(replyKind); }

    // A password that cannot be decrypted is named in one log line (the key,
    // never the text) and the built-in one is used; a time-out that is not a
    // whole number of seconds from 1 to maximumTimeoutSeconds gives the
    // library's.
    static ServiceAccess read(const QSettings &settings);
    // Stores password as Cipher text (tests, installation tools).
    static void storePassword(QSettings &settings, const QString &password);

    // The time-out the SOAP library gives a call of its own accord.
    static int libraryTimeoutMs();
    // Stands in for the library's time-out, so that a test can scale it
    // down; 0 gives the library's own again.
    static void setLibraryTimeoutForTesting(int milliseconds);
};

} // namespace Minfos
