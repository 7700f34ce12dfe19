/*
 * Finds the main window by calling each QML root object's mainWindow method, then restores and
 * activates it; a window that is already active is left as it is.
 */
#include "startup/raisewindow.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariant>

bool raiseMainWindow(QQmlApplicationEngine *engine)
{
    if (!engine)
        return false;
    // The window is the agent's to make: one started hidden has none until
    // it is first asked for.
    QQuickWindow *window = nullptr;
    const QList<QObject *> roots = engine->rootObjects();
    for (QObject *root : roots) {
        QVariant made;
        if (QMetaObject::invokeMethod(root, "mainWindow", Q_RETURN_ARG(QVariant, made))
            && (window = qobject_cast<QQuickWindow *>(made.value<QObject *>())))
            break;
    }
    if (!window)
        return false;
    if (window->isActive())
        return true;
    // The states are read before showMinimized, so the show call below restores the maximised or
    // full-screen state the window had.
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
