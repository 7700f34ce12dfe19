#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class QFile;

// The one log of the process. Every line goes to the day's file in the
// application-data folder, to the error stream (bare text) and to the window.
class Logger : public QObject
{
    Q_OBJECT
public:
    explicit Logger(bool echoToStderr, QObject *parent = nullptr);
    ~Logger() override;

    static Logger *instance();

    static QString logFileName();
    static QString logFolder();
    static QString formatLine(const QDateTime &when, quintptr threadId, const QString &message);
    static bool isOldLogFile(const QString &name);
    static bool readLogSince(QFile &source, QFile &target, QDateTime since);
    static void loggerMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                     const QString &message);

    bool openLogFile();
    bool hasOpenFile() const;

    // Tests move the clock to cross midnight or age files; null restores it.
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();

signals:
    void newMessageLogged(QString message);

public slots:
    void write(QString s);
    void quit();

private:
    QFile *file = nullptr;
    bool echoToStderr = true;
    QMutex mutex;
};
