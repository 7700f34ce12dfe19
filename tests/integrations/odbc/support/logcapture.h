#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

class Logger;

// Collects the text of every log line (without its stamp), from any thread.
// Creates the process's Logger when there is none yet.
class LogCapture : public QObject
{
    Q_OBJECT
public:
    explicit LogCapture(QObject *parent = nullptr);
    ~LogCapture() override;

    QStringList lines() const;
    // The lines that begin with prefix, with the prefix cut off.
    QStringList linesAfter(const QString &prefix) const;
    void clear();

private:
    void take(const QString &stampedLine);

    Logger *ownLogger = nullptr;
    mutable QMutex mutex;
    QStringList captured;
};
