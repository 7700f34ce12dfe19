#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

class Logger;

// Collects the text of every log line (without its stamp and line feed), from
// any thread: the one way a test checks what the agent logged. Every line
// the window gets is here, each repeat of a text included; the log file's
// counts of a text's repeats beyond its burst are left out.
// Creates the process's Logger when there is none yet; a test that also wants
// Qt's own messages installs Logger::loggerMessageHandler, as the agent does.
class LogCapture : public QObject
{
    Q_OBJECT
public:
    explicit LogCapture(QObject *parent = nullptr);
    ~LogCapture() override;

    QStringList lines() const;
    // Whether any line contains text, and how many do.
    bool contains(const QString &text) const;
    int count(const QString &text) const;
    // Every line, one per line of the result; for failure messages.
    QString text() const;
    // The lines that begin with prefix, with the prefix cut off.
    QStringList linesAfter(const QString &prefix) const;
    void clear();

private:
    void take(const QString &stampedLine);

    Logger *ownLogger = nullptr;
    mutable QMutex mutex;
    QStringList captured;
};
