#include "startup/raisewindow.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

bool raiseMainWindow(QQmlApplicationEngine *engine)
{
    if (!engine)
        return false;
    QQuickWindow *window = nullptr;
    const QList<QObject *> roots = engine->rootObjects();
    for (QObject *root : roots) {
        if ((window = qobject_cast<QQuickWindow *>(root)))
            break;
    }
    if (!window)
        return false;
    if (window->isActive())
        return true;
    const Qt::WindowStates states = window->windowStates();
    if (!(states & Qt::WindowMinimized))
        window->showMinimized();
    if (states & Qt::WindowMaximized)
        window->showMaximized();
    else if (states & Qt::WindowFullScreen)
        window->showFullScreen();
    else
        window->showNormal();
    window->requestActivate();
    window->raise();
    return true;
}
