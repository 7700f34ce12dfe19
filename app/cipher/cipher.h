#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Turns a secret text into the upper-case hex of its AES-CBC encryption (the
// form kept in the settings file) and back. Each user holds its own instance.
//
// The key and IV are texts whose bytes are used as they stand (32 key bytes:
// AES-256; the first 16 IV bytes). An installation may replace them through
// the settings below; without them every installation shares the defaults,
// which existing settings files were written with.
class Cipher : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *keySetting = "Integration/cipherKey";
    static constexpr const char *ivSetting = "Integration/cipherIv";
    static constexpr const char *defaultKey = "7C1E94A03BD25F68E0A4719C53B6D82F";
    static constexpr const char *defaultIv = "A5D3079E1C64B82F4E90D7136BC5A28E";

    explicit Cipher(QObject *parent = nullptr);
    // Explicit key and IV, for callers (and tests) that do not read settings.
    Cipher(const QByteArray &key, const QByteArray &iv, QObject *parent = nullptr);

    QString encrypt(const QString &plain) const;
    QString decrypt(const QString &stored) const;

private:
    QByteArray key;
    QByteArray iv;
};
