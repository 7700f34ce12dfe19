#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings and critical lines written through Qt's message
// functions while it lives (no log object is needed for them).
class MessageCapture
{
public:
    MessageCapture() { previous = qInstallMessageHandler(&MessageCapture::take); instance() = this; }
    ~MessageCapture() { instance() = nullptr; qInstallMessageHandler(previous); }

    QStringList lines() const { QMutexLocker lock(&mutex); return taken; }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static MessageCapture *&instance() { static MessageCapture *current = nullptr; return current; }
    static void take(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        MessageCapture *self = instance();
        if (!self || (type != QtWarningMsg && type != QtCriticalMsg))
            return;
        QMutexLocker lock(&self->mutex);
        self->taken << message;
    }

    mutable QMutex mutex;
    QStringList taken;
    QtMessageHandler previous = nullptr;
};
