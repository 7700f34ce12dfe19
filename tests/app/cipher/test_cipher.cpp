/*
 * Tests Cipher's stored form against the openssl command line. Each encrypted value must equal
 * openssl's AES-256-CBC output without salt under the same key and IV, and decrypting it must
 * return the original text. Further tests check that undecryptable input reads back empty with a
 * debug log line, that key and IV settings are honoured, and that a key setting of the wrong
 * length falls back to the defaults without being logged.
 */
#include "cipher/cipher.h"
#include "log/logger.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "testenvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSettings>
#include <QtTest>

#include <memory>

// The stored form is checked against the openssl command line, an
// implementation independent of ours, never against our own decrypt alone.
class TestCipher : public QObject
{
    Q_OBJECT

    static QString opensslHex(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
    {
        // Runs openssl on the UTF-8 bytes, passing key and IV as hex; only the first 16 bytes of
        // the IV, the AES block size, are sent. If openssl fails to start or finish, a message
        // comes back instead of hex and appears in the failing comparison.
        QProcess p;
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-nosalt"),
                 QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                 QString::fromLatin1(iv.left(16).toHex())});
        if (!p.waitForStarted(30000))
            return QStringLiteral("openssl did not start");
        p.write(plain);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            return QStringLiteral("openssl timed out");
        return QString::fromLatin1(p.readAllStandardOutput().toHex().toUpper());
    }

    static QString opensslDecrypt(const QString &hex, const QByteArray &key, const QByteArray &iv)
    {
        QProcess p;
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                 QStringLiteral("-nosalt"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
                 QStringLiteral("-iv"), QString::fromLatin1(iv.left(16).toHex())});
        if (!p.waitForStarted(30000))
            return QString();
        // Feeds the raw bytes back to openssl and reads the output whatever the exit status, so a
        // failed decryption yields text that does not compare equal.
        p.write(QByteArray::fromHex(hex.toLatin1()));
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    std::unique_ptr<LogCapture> log;

private slots:
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
        // Installed once for the whole run, after the capture exists, so the lines checked below
        // are those written through the application's message handler.
        qInstallMessageHandler(Logger::loggerMessageHandler);
    }

    void init()
    {
        log->clear();
        QScopedPointer<QSettings> s(AppSettings::open());
        // Clearing the settings gives every test the default key and IV unless it writes its own.
        s->clear();
    }

    void matchesOpenssl_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("digits");
        // The digit counts follow openssl's block padding. The 0, 12 and 13 byte rows fill one
        // 16-byte block (32 hex digits). Exactly 16 bytes adds a whole padding block, and the 30
        // UTF-8 bytes of the non-Latin row need two blocks (64 digits).
        QTest::newRow("empty") << QString() << 32;
        QTest::newRow("address") << QStringLiteral("192.168.1.20") << 32;
        QTest::newRow("16 bytes") << QStringLiteral("0123456789ABCDEF") << 64;
        QTest::newRow("password") << QStringLiteral("Kx7#pLm2$Qv9z") << 32;
        QTest::newRow("non-latin") << QStringLiteral("Zoë Ní Bhriain ваш 薬局") << 64;
    }
    void matchesOpenssl()
    {
        QFETCH(QString, plain);
        QFETCH(int, digits);
        Cipher cipher;
        const QString stored = cipher.encrypt(plain);
        QCOMPARE(stored.size(), digits);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(stored).hasMatch());
        QCOMPARE(stored, opensslHex(plain.toUtf8(), Cipher::defaultKey, Cipher::defaultIv));
        QCOMPARE(cipher.decrypt(stored), plain);
        // Decrypt must accept lower-case hex digits as well as the upper case that encrypt writes.
        QCOMPARE(cipher.decrypt(stored.toLower()), plain);
    }

    void readsWhatOpensslWrote()
    {
        const QString plain = QStringLiteral("jsxnxney");
        Cipher cipher;
        QCOMPARE(cipher.decrypt(opensslHex(plain.toUtf8(), Cipher::defaultKey, Cipher::defaultIv)),
                 plain);
    }

    void undecryptableReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("short") << QStringLiteral("1234");
        // Too short for one block, a whole block the cipher rejects under the default key, and
        // text that is not hex at all.
        QTest::newRow("wrong block") << QStringLiteral("00112233445566778899AABBCCDDEEFF");
        QTest::newRow("not hex") << QStringLiteral("not a stored value at all");
    }
    void undecryptableReadsEmpty()
    {
        QFETCH(QString, stored);
        Cipher cipher;
        QCOMPARE(cipher.decrypt(stored), QString());
        QVERIFY(!log->lines().isEmpty());
        // The failure is reported at debug level as the last captured line.
        QVERIFY(log->lines().last().contains(QLatin1String("Debug: ")));
    }

    void emptyStoredIsEmpty()
    {
        QCOMPARE(Cipher().decrypt(QString()), QString());
    }

    // An installation that sets its own key and IV gets them; openssl agrees.
    void keyAndIvFromSettings()
    {
        const QByteArray key = "00112233445566778899AABBCCDDEEFF";
        const QByteArray iv = "FFEEDDCCBBAA99887766554433221100";
        {
            QScopedPointer<QSettings> s(AppSettings::open());
            // Written in an inner scope so the QSettings object is destroyed, saving its changes,
            // before the Cipher below reads them.
            s->setValue(QString::fromLatin1(Cipher::keySetting), QString::fromLatin1(key));
            s->setValue(QString::fromLatin1(Cipher::ivSetting), QString::fromLatin1(iv));
        }
        Cipher cipher;
        const QString stored = cipher.encrypt(QStringLiteral("secret"));
        QCOMPARE(stored, opensslHex("secret", key, iv));
        // Proves the settings took effect: the same text under the defaults gives a different
        // stored form.
        QVERIFY(stored != Cipher(Cipher::defaultKey, Cipher::defaultIv).encrypt(QStringLiteral("secret")));
        QCOMPARE(opensslDecrypt(stored, key, iv), QStringLiteral("secret"));
    }

    // A key of the wrong length would make every stored value unreadable:
    // the default applies, and the bad value is not written to the log.
    void unusableKeySettingFallsBack()
    {
        {
            QScopedPointer<QSettings> s(AppSettings::open());
            s->setValue(QString::fromLatin1(Cipher::keySetting), QStringLiteral("tooShortKeyXYZ"));
        }
        Cipher cipher;
        QCOMPARE(cipher.encrypt(QStringLiteral("x")),
                 opensslHex("x", Cipher::defaultKey, Cipher::defaultIv));
        // No captured line may echo the rejected key text.
        for (const QString &line : log->lines())
            QVERIFY(!line.contains(QLatin1String("tooShortKeyXYZ")));
    }
};

TAVRIN_TEST_MAIN(TestCipher)
#include "test_cipher.moc"
