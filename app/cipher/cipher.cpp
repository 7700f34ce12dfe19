/*
 * Encrypts and decrypts the stored secret texts with AES in CBC mode through Crypto++, carrying
 * the cipher bytes as upper-case hex. The settings constructor reads the key and IV once through
 * readSetting, which checks their byte lengths and falls back to the class defaults; the explicit
 * constructor takes both unchecked. Each encrypt or decrypt call keys a fresh CBC object with
 * setKey from wiped copies, so calls share no cipher state, and any Crypto++ exception ends the
 * call with an empty string.
 */
#include "cipher/cipher.h"

#include "log/knownsecrets.h"
#include "settings/appsettings.h"

#include <QDebug>
#include <QScopedPointer>
#include <QSettings>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>

#include <string>

namespace {

bool usableKey(const QByteArray &key)
{
    // These are the byte lengths of AES-128, -192 and -256, measured after UTF-8 encoding, so a
    // key text containing one accented letter needs one character fewer.
    return key.size() == 16 || key.size() == 24 || key.size() == 32;
}

bool usableIv(const QByteArray &iv)
{
    return iv.size() >= int(CryptoPP::AES::BLOCKSIZE);
}

// Reads one of the two texts; a value the cipher cannot use falls back to the
// default so that a typo does not make every stored secret unreadable. The
// value itself is never logged.
QByteArray readSetting(QSettings &settings, const char *key, const char *fallback,
                       bool (*usable)(const QByteArray &))
{
    const QString name = QString::fromLatin1(key);
    if (!settings.contains(name))
        return QByteArray(fallback);
    // A stored value that is not text converts to an empty string, which neither check accepts, so
    // it also falls back.
    const QByteArray value = settings.value(name).toString().toUtf8();
    if (usable(value))
        return value;
    qWarning() << "Cipher:" << name << "is not usable, the default applies";
    return QByteArray(fallback);
}

CryptoPP::SecByteBlock secureCopy(const QByteArray &bytes)
{
    return CryptoPP::SecByteBlock(reinterpret_cast<const CryptoPP::byte *>(bytes.constData()),
                                  size_t(bytes.size()));
}

// A CBC encryption or decryption keyed afresh for one call; the key and IV
// copies are wiped when they go out of scope.
template <typename Mode>
void setKey(Mode &mode, const QByteArray &key, const QByteArray &iv)
{
    const CryptoPP::SecByteBlock keyBlock = secureCopy(key);
    const CryptoPP::SecByteBlock ivBlock = secureCopy(iv);
    if (ivBlock.size() < CryptoPP::AES::BLOCKSIZE)
        throw CryptoPP::InvalidArgument("Cipher: IV shorter than one block");
    // A key of a length AES does not take makes SetKeyWithIV throw, which encrypt and decrypt
    // catch; this matters for keys given to the explicit constructor, which are never checked.
    mode.SetKeyWithIV(keyBlock, keyBlock.size(), ivBlock, CryptoPP::AES::BLOCKSIZE);
}

} // namespace

Cipher::Cipher(QObject *parent)
    : QObject(parent)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    key = readSetting(*settings, keySetting, defaultKey, usableKey);
    // The key text is registered with KnownSecrets under its setting name; the IV is not.
    KnownSecrets::remember(QLatin1String(keySetting), QString::fromUtf8(key));
    iv = readSetting(*settings, ivSetting, defaultIv, usableIv);
}

Cipher::Cipher(const QByteArray &k, const QByteArray &v, QObject *parent)
    : QObject(parent)
    , key(k)
    , iv(v)
{
}

QString Cipher::encrypt(const QString &plain) const
{
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc;
        setKey(enc, key, iv);

        // Padding makes the output a whole number of 16-byte blocks: 3 UTF-8 bytes give one block,
        // which is 32 hex characters, and an empty text still gives one full padding block.
        const QByteArray bytes = plain.toUtf8();
        std::string encrypted;
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte *>(bytes.constData()),
                               size_t(bytes.size()), true,
                               new CryptoPP::StreamTransformationFilter(
                                   enc, new CryptoPP::StringSink(encrypted)));
        std::string hex;
        CryptoPP::StringSource(encrypted, true,
                               new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
        return QString::fromStdString(hex);
    } catch (const CryptoPP::Exception &e) {
        qDebug() << e.what();
        return QString();
    }
}

QString Cipher::decrypt(const QString &stored) const
{
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec;
        setKey(dec, key, iv);

        const QByteArray hex = stored.toUtf8();
        std::string plain;
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte *>(hex.constData()),
                               size_t(hex.size()), true,
                               new CryptoPP::HexDecoder(new CryptoPP::StreamTransformationFilter(
                                   dec, new CryptoPP::StringSink(plain))));
        // A wrong key, a wrong IV or damaged hex usually fails the padding check and throws,
        // giving an empty result; decrypted bytes that are not UTF-8 become replacement
        // characters.
        return QString::fromUtf8(plain.data(), int(plain.size()));
    } catch (const CryptoPP::Exception &e) {
        qDebug() << e.what();
        return QString();
    }
}
