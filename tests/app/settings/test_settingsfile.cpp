#include "damagedblob.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "log/logger.h"
#include "logcapture.h"
#include "settings/appsettings.h"
#include "settings/settingsencoding.h"
#include "settings/settingsstatus.h"
#include "testenvironment.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// Made after the time zone is pinned.
QDateTime storedTime()
{
    return QDateTime(QDate(2024, 3, 4), QTime(10, 11, 12, 345));
}
const QString storedName = QStringLiteral("Caf\u00e9 \u00c9toile \u2013 Nord");

// Root writes through permission bits; the immutable flag stops even root.
bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

} // namespace

// The settings file as editors, roaming profiles and locked-down folders
// leave it.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int copies = 0;

    // A copy under a new name: a fresh reader, as at the next start, with
    // nothing cached from the reads and writes before.
    QString freshCopy(const QString &path)
    {
        const QString copy = dir.filePath(QStringLiteral("start-%1.ini").arg(++copies));
        QFile::copy(path, copy);
        return copy;
    }

private slots:
    void init()
    {
        SettingsStatus::resetForTesting();
    }

    void byteOrderMarkRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("rawUtf8");
        QTest::newRow("saved with a mark") << QByteArray("\xef\xbb\xbf") << false;
        QTest::newRow("saved without a mark") << QByteArray() << false;
        // What a marked file became once the agent had rewritten it: UTF-8
        // bytes and no mark.
        QTest::newRow("rewritten as UTF-8 without a mark") << QByteArray() << true;
    }

    void byteOrderMarkRoundTrip()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(bool, rawUtf8);

        // The file as the agent wrote it before, then as an editor saved it.
        const QString written = dir.filePath(QStringLiteral("written-%1.ini").arg(++copies));
        {
            QSettings settings(written, QSettings::IniFormat);
            if (rawUtf8)
                settings.setIniCodec("UTF-8");
            settings.setValue(QStringLiteral("Integration/prescriptionLastUpdate"), storedTime());
            settings.setValue(QStringLiteral("pharmacyName"), storedName);
            settings.setValue(QStringLiteral("Integration/maxConnectionsSeen"), 3);
        }
        QString path = dir.filePath(QStringLiteral("edited-%1.ini").arg(copies));
        {
            QFile source(written);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile edited(path);
            QVERIFY(edited.open(QIODevice::WriteOnly));
            edited.write(prefix + source.readAll());
        }

        // Read and rewritten by two starts in a row, each reading afresh.
        for (int start = 0; start < 3; ++start) {
            path = freshCopy(path);
            std::unique_ptr<QSettings> settings(AppSettings::openFile(path));
            QCOMPARE(settings->value(QStringLiteral("Integration/prescriptionLastUpdate")).toDateTime(), storedTime());
            QCOMPARE(settings->value(QStringLiteral("pharmacyName")).toString(), storedName);
            QCOMPARE(settings->value(QStringLiteral("Integration/maxConnectionsSeen")).toInt(), 3);
            QVERIFY(AppSettings::write(*settings, QStringLiteral("Integration/start"), start));
            QVERIFY(AppSettings::write(*settings, QStringLiteral("Integration/prescriptionLastUpdate"),
                                       settings->value(QStringLiteral("Integration/prescriptionLastUpdate"))));
        }
    }

    // A damaged value that makes Qt's reader throw (which cannot be caught:
    // the program is terminated inside the reader) is named with its file
    // and key in the log and on the error stream, and the agent ends with
    // its own status instead of crashing into a report and a restart.
    void damagedValueIsNamed()
    {
        registerDamagedBlob();
        const QString path = dir.filePath(QStringLiteral("damaged.ini"));
        {
            std::unique_ptr<QSettings> settings(AppSettings::openFile(path));
            settings->setValue(QStringLiteral("Integration/maxConnectionsSeen"), 3);
            settings->setValue(QStringLiteral("Integration/lastState"), QVariant::fromValue(DamagedBlob()));
        }
        QFile::remove(TestEnvironment::appDataFolder() + QLatin1Char('/') + Logger::logFileName());
        QProcess reader;
        reader.start(QStringLiteral(DAMAGED_SETTINGS_READER), {path});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader.exitCode(), SettingsStatus::damagedExitStatus);
        const QString line = QStringLiteral("Settings file \"%1\" cannot be read: the value of \"Integration/lastState\" is damaged").arg(path);
        QVERIFY2(QString::fromLocal8Bit(reader.readAllStandardError()).contains(line), qPrintable(line));
        QFile log(TestEnvironment::appDataFolder() + QLatin1Char('/') + Logger::logFileName());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Critical: ") + line));

        // An intact file passes.
        std::unique_ptr<QSettings> settings(AppSettings::openFile(path));
        settings->remove(QStringLiteral("Integration/lastState"));
        settings->sync();
        reader.start(QStringLiteral(DAMAGED_SETTINGS_READER), {path});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
    }

    // A file that is not UTF-8 and has no byte-order mark, as Windows
    // editors save "ANSI", is read as Windows-1252 and rewritten as UTF-8
    // once, the file as it was kept beside it under a name no earlier copy
    // holds. Bytes that are no text in that code page either leave the file
    // as it is, named in a critical line.
    void windowsCodePage_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("refused");   // what the critical line names; empty: converted
        // Bytes 0x80 to 0x9F are where the code page differs from Latin-1.
        QTest::newRow("accents, dashes, quotes and the euro")
            << QByteArray("Caf\xE9 \xC9toile \x96 Nord \x80" "5 \x91open\x92 \x9Cuvre\tend") << "";
        const QString undefined = QStringLiteral("nor text in the Windows code page (byte 0x%1 at offset");
        for (const char *byte : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"})
            QTest::addRow("undefined byte 0x%02x", uchar(*byte))
                << QByteArray("Caf\xE9 ") + byte << undefined.arg(uchar(*byte), 2, 16, QLatin1Char('0'));
        QTest::newRow("a control byte") << QByteArray("Caf\xE9 \x1B[0m") << undefined.arg(QStringLiteral("1b"));
        QTest::newRow("DEL") << QByteArray("Caf\xE9 \x7F") << undefined.arg(QStringLiteral("7f"));
        QTest::newRow("marked as UTF-8") << QByteArray("\xEF\xBB\xBF") + "Caf\xE9"
                                         << "it is marked as UTF-8 but is not valid UTF-8 text (byte 0xe9 at offset";
    }

    void windowsCodePage()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, refused);
        const QString folder = dir.filePath(QStringLiteral("profile-%1").arg(++copies));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Velmora.ini");
        // A byte-order mark in the row begins the file.
        const QByteArray mark = "\xEF\xBB\xBF";
        const bool marked = value.startsWith(mark);
        const QByteArray bytes = (marked ? mark : QByteArray()) + "[General]\r\npharmacyName="
            + value.mid(marked ? mark.size() : 0) + "\r\n\r\n[Integration]\r\nmaxConnectionsSeen=3\r\n";
        QVERIFY(writeFile(path, bytes));
        const QString kept = path + QLatin1String(SettingsEncoding::windows1252OriginalSuffix);

        if (!refused.isEmpty()) {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(
                QStringLiteral("Settings file \"%1\" cannot be read: ").arg(path)) + QStringLiteral(".*")
                + QRegularExpression::escape(refused) + QStringLiteral(".*the agent does not start until then")));
            QVERIFY(!SettingsEncoding::prepare(path));
            QCOMPARE(readFile(path), bytes);
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Velmora.ini")});
            return;
        }

        // A copy kept by an earlier conversion stays as it is.
        QVERIFY(writeFile(kept, "earlier"));
        const QString original = kept + QStringLiteral("-2");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral(
            "Settings file \"%1\" was saved as Windows-1252 (the Windows code page): it now holds the same settings "
            "as UTF-8, and the file as it was is kept as \"%2\"").arg(path, original)));
        QVERIFY(SettingsEncoding::prepare(path));
        QCOMPARE(readFile(original), bytes);
        QCOMPARE(readFile(kept), QByteArray("earlier"));
        const QByteArray converted = readFile(path);
        QCOMPARE(SettingsEncoding::firstInvalidUtf8(converted), qint64(-1));
        {
            std::unique_ptr<QSettings> settings(AppSettings::openFile(path));
            QCOMPARE(settings->value(QStringLiteral("pharmacyName")).toString(),
                     QStringLiteral("Caf\u00e9 \u00c9toile \u2013 Nord \u20ac" "5 \u2018open\u2019 \u0153uvre\tend"));
            QCOMPARE(settings->value(QStringLiteral("Integration/maxConnectionsSeen")).toInt(), 3);
        }

        // Once: the next start finds UTF-8 and keeps nothing more.
        QVERIFY(SettingsEncoding::prepare(path));
        QCOMPARE(readFile(path), converted);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);
    }

    void keepsTheFileToItsUser()
    {
        const QString path = AppSettings::filePath();
        QFile::remove(path);
        QDir().rmpath(QFileInfo(path).absolutePath());
        std::unique_ptr<QSettings> settings(AppSettings::open());
        QVERIFY(AppSettings::write(*settings, QStringLiteral("dbpwd"), QStringLiteral("0A1B2C")));
        // Owner bits and nothing for the group or others: 0600 and 0700.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x7077), 0x6000);
        QCOMPARE(int(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x7077), 0x7000);
    }

    void unusableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << QStringLiteral("folder") << false << QStringLiteral("it is a folder, not a file");
        QTest::newRow("an unreadable file") << QStringLiteral("unreadable") << false << QStringLiteral("permission denied");
        QTest::newRow("a read-only file") << QStringLiteral("read-only file") << true << QStringLiteral("the file is read-only");
        QTest::newRow("a read-only folder") << QStringLiteral("read-only folder") << true << QStringLiteral("is read-only");
        QTest::newRow("a full disk") << QStringLiteral("full disk") << true << QStringLiteral("could not be written");
    }

    void unusableFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        QFETCH(QString, reason);

        const QString folder = dir.filePath(QStringLiteral("profile-%1").arg(++copies));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Velmora.ini");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Integration]\nmaxConnectionsSeen=3\n");
        }
        std::function<void()> undo = [] {};
        if (kind == QLatin1String("folder")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else if (kind == QLatin1String("read-only file") || kind == QLatin1String("read-only folder")) {
            const QString target = kind == QLatin1String("read-only file") ? path : folder;
            if (::geteuid() == 0) {
                if (!setImmutable(target, true))
                    QSKIP("this file system has no immutable flag, and root writes through permissions");
                undo = [target] { setImmutable(target, false); };
            } else {
                QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
        }
        auto cleanup = qScopeGuard([&] { undo(); });

        LogCapture capture;
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::unique_ptr<QSettings> settings(AppSettings::openFile(path));
            std::unique_ptr<FileSizeLimit> limit;
            if (kind == QLatin1String("full disk"))
                limit = std::make_unique<FileSizeLimit>(16);
            const bool saved = AppSettings::write(*settings, QStringLiteral("Integration/maxConnectionsSeen"), 4 + attempt);
            QVERIFY(!saved);
            if (readable)
                QCOMPARE(settings->value(QStringLiteral("Integration/start")).isValid(), false);
        }

        // Once per cause, naming the file and the reason.
        const QString readLine = QStringLiteral("Settings file \"%1\" cannot be read: ").arg(path);
        const QString saveLine = QStringLiteral("Settings file \"%1\" cannot be saved: ").arg(path);
        QCOMPARE(capture.count(readLine), readable ? 0 : 1);
        QCOMPARE(capture.count(saveLine), 1);
        const QStringList lines = capture.lines();
        QVERIFY2(lines.join(QLatin1Char('\n')).contains(reason), qPrintable(lines.join(QLatin1Char('\n'))));

        // The cause cleared, the file takes the change and says nothing more.
        undo();
        undo = [] {};
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(path).removeRecursively());
        } else {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        std::unique_ptr<QSettings> settings(AppSettings::openFile(freshCopy(path)));
        Q_UNUSED(settings)
        std::unique_ptr<QSettings> healed(AppSettings::openFile(path));
        QVERIFY(AppSettings::write(*healed, QStringLiteral("Integration/maxConnectionsSeen"), 9));
        QCOMPARE(capture.count(saveLine), 1);
    }
};

TAVRIN_TEST_CORE_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
