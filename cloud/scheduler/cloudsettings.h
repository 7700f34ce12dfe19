#pragma once

#include <QString>

class QSettings;

namespace TavrinEXCloud {

// The cloud's keys in the agent's settings file, and its password in them.
// The password is kept as Cipher text with "encrypted" true; a plain text
// stored with "encrypted" false or missing (older files) still reads, and is
// replaced by its cipher text the next time the cloud client reads its
// settings.
namespace CloudSettings {

inline constexpr const char *baseAddressKey = "TavrinEXCloud/baseAddress";
inline constexpr const char *locationKeyKey = "TavrinEXCloud/key";
inline constexpr const char *userKey = "TavrinEXCloud/user";
inline constexpr const char *passwordKey = "TavrinEXCloud/psswd";
inline constexpr const char *encryptedKey = "TavrinEXCloud/encrypted";
inline constexpr const char *uploadFrequencyDaysKey = "TavrinEXCloud/updateFrequencyDays";

// Whether the stored password is cipher text.
bool isPasswordEncrypted(const QSettings &settings);

// The password as given: decrypted when stored encrypted (cipher text that
// does not decrypt reads as ""), else the stored text ("" when missing).
QString password(const QSettings &settings);

// Stores the password's cipher text and "encrypted" true, and saves the
// file at once; false when the file could not be saved.
bool storePassword(QSettings &settings, const QString &plain);

} // namespace CloudSettings

} // namespace TavrinEXCloud
