#pragma once

// A partner's settings dialog from the compiled resource tree, in a window
// of the agent's size with the agent's style, bound to the objects a test
// publishes under the names the dialog looks for. Header only: the tests
// that use it link Qt Quick, the rest of the test support does not.
#include <QPair>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

class DialogWindow
{
public:
    // dialogFile: e.g. "ZSoftware.qml" in qrc:/Dialogs.
    DialogWindow(const QString &dialogFile, const QList<QPair<QString, QObject *>> &published)
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine.reset(new QQmlApplicationEngine);
        for (const auto &object : published)
            engine->rootContext()->setContextProperty(object.first, object.second);
        engine->rootContext()->setContextProperty(QStringLiteral("dialogFile"),
                                                  QStringLiteral("qrc:/Dialogs/") + dialogFile);
        engine->loadData(R"(
            import QtQuick 2.15
            import QtQuick.Controls 2.15
            import QtQuick.Controls.Material 2.15
            ApplicationWindow {
                width: 720; height: 640; visible: true
                Material.theme: Material.Light
                property var dialog: null
                Component.onCompleted: {
                    var component = Qt.createComponent(dialogFile)
                    if (component.status !== Component.Ready)
                        console.warn(component.errorString())
                    dialog = component.createObject(contentItem)
                }
            })");
    }

    QQuickWindow *window() const
    {
        return engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    }
    QObject *dialog() const { return window() ? window()->property("dialog").value<QObject *>() : nullptr; }
    QObject *child(const char *name) const { return dialog()->findChild<QObject *>(QLatin1String(name)); }
    // The text of a field or label of the dialog, and a field's text as if typed.
    QString text(const char *name) const { return child(name)->property("text").toString(); }
    void setText(const char *name, const QString &value) const { child(name)->setProperty("text", value); }

    bool open() const
    {
        return dialog() && QMetaObject::invokeMethod(dialog(), "open")
            && QTest::qWaitFor([this] { return dialog()->property("opened").toBool(); }, 5000);
    }

    // Closes the dialog and opens it again, as a user would to see what it
    // shows afresh.
    bool reopen() const
    {
        return dialog() && QMetaObject::invokeMethod(dialog(), "close")
            && QTest::qWaitFor([this] { return !dialog()->property("visible").toBool(); }, 5000) && open();
    }

    // A picture of the window for a look at the dialog, into the folder
    // TAVRIN_SCREENSHOT_DIR names; true when none is asked for. The software
    // scene graph grabs items, not windows.
    bool screenshot(const QString &fileName) const
    {
        const QString folder = qEnvironmentVariable("TAVRIN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return true;
        if (!window() || !QTest::qWaitForWindowExposed(window()))
            return false;
        QTest::qWait(300);
        const QSharedPointer<const QQuickItemGrabResult> grab = window()->contentItem()->grabToImage();
        if (!grab)
            return false;
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        return (ready.count() > 0 || ready.wait(5000)) && grab->saveToFile(folder + QLatin1Char('/') + fileName);
    }

private:
    QScopedPointer<QQmlApplicationEngine> engine;
};
