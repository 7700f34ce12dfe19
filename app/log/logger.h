#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

// The one log of the process. Every line goes to the day's file in the
// application-data folder, to the error stream (bare text) and to the window.
//
// A day's file stops growing at maxDayFileBytes: one line then says that
// lines are dropped from the file until midnight (the error stream and the
// window still get them). Before that, a text is written to the file every
// time up to repeatBurst times in the repeatWindowMs from its first line, so
// that an ordinary run (a poll, a trace line at each request) keeps every
// line in its place; only its further repeats in that minute are counted
// instead of written, and once the minute has passed one line says how often
// the text came (a flood of the same few lines costs the file a few dozen
// lines a minute). A folder that cannot be written is said once on the error
// stream and in the window, and every write tries it again.
//
// Every line is written with the secrets the agent holds masked
// (KnownSecrets), in the file, on the error stream and in the window alike.
//
// Any thread may write. The signal is emitted outside the lock, so a slot
// that logs, or a thread stopped while it holds the lock, cannot hold up the
// others' lines for ever; a thread that must not wait for the lock at all
// (the crash report's) diverts its own lines elsewhere.
class Logger : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxDayFileBytes = 64 * 1024 * 1024;
    static constexpr qint64 repeatWindowMs = 60000;
    static constexpr int repeatBurst = 20;
    // Texts followed at once; a flood of different lines is not held back.
    static constexpr int maxRepeatsFollowed = 256;

    explicit Logger(bool echoToStderr, QObject *parent = nullptr);
    ~Logger() override;

    static Logger *instance();

    static QString logFileName();
    static QString logFolder();
    static QString formatLine(const QDateTime &when, quintptr threadId, const QString &message);
    // Whether a message is the file's count of a text's repeats, which
    // quotes a text the window has already had each time it came.
    static bool isRepeatCount(const QString &message);
    static bool isOldLogFile(const QString &name);
    static bool readLogSince(QFile &source, QFile &target, QDateTime since);
    static void loggerMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                     const QString &message);

    bool openLogFile();
    bool hasOpenFile() const;

    // Sends every line the calling thread writes (directly or through Qt's
    // message functions) to sink instead of the log; null ends the diversion.
    // Tests lower the day file's cap.
    void setDayFileCapForTesting(qint64 bytes) { dayFileCap = bytes; capNoticeWritten = fileBytes >= bytes; }

    static void divertCurrentThread(std::function<void(const QString &message)> sink);

    // Tests move the clock to cross midnight or age files; null restores it.
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();

signals:
    void newMessageLogged(QString message);

public slots:
    void write(QString s);
    void quit();

private:
    struct Repeat
    {
        qint64 firstWrittenMs = 0;   // since the epoch
        int written = 0;
        int counted = 0;
    };

    // Under the lock: the day file's line, or the notices written with or
    // instead of it.
    QStringList writeToFile(const QString &text, const QString &line);
    // Under the lock: appends one line, within the day's cap.
    QString appendToFile(const QString &line);
    // Under the lock: says how often the lines whose minute has passed came
    // (all of them when all), and forgets them.
    QStringList summariseRepeats(bool all);
    // Under the lock: room for one more text followed; the texts that came
    // only once go first.
    QStringList makeRoomForRepeat();
    QString folderNotice();

    QFile *file = nullptr;
    bool echoToStderr = true;
    QMutex mutex;
    qint64 dayFileCap = maxDayFileBytes;
    qint64 fileBytes = 0;        // size of the open day file
    bool capNoticeWritten = false;
    bool folderProblemSaid = false;
    QHash<QString, Repeat> repeats;   // by text, the texts written in their minute
    qint64 nextSummaryDueMs = 0;      // no minute of repeats ends before this
};
