#pragma once

// A settings dialog from the compiled resource tree, in a window of the
// agent's size with the agent's style, bound to the objects a test
// publishes under the names the dialog looks for, and worked as a user
// works it: fields typed into, switches turned, buttons pressed. Header
// only: the tests that use it link Qt Quick (tavrin_add_dialog_test), the
// rest of the test support does not.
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
    // An item of the dialog by object name, the buttons of its footer included.
    QObject *child(const char *name) const
    {
        if (QObject *found = dialog()->findChild<QObject *>(QLatin1String(name)))
            return found;
        return below(dialog()->property("footer").value<QQuickItem *>(), name);
    }
    // The text of a field or label of the dialog, and a field's text as if typed.
    QString text(const char *name) const { return child(name)->property("text").toString(); }
    void setText(const char *name, const QString &value) const { child(name)->setProperty("text", value); }
    // As the user does it: the switch turns and says it was toggled.
    bool userToggles(const char *name) const
    {
        QObject *control = child(name);
        return control && QMetaObject::invokeMethod(control, "toggle") && QMetaObject::invokeMethod(control, "toggled");
    }
    // Apply ("applied") or Close ("rejected"), then waits for the busy cover
    // to go.
    bool press(const char *signal) const
    {
        return dialog() && QMetaObject::invokeMethod(dialog(), signal)
            && QTest::qWaitFor([this] { return !dialog()->property("busy").toBool(); }, 10000);
    }

    bool open() const
    {
        return dialog() && QMetaObject::invokeMethod(dialog(), "open")
            && QTest::qWaitFor([this] { return dialog()->property("opened").toBool(); }, 30000);
    }

    // Closes the dialog and opens it again, as a user would to see what it
    // shows afresh.
    bool reopen() const
    {
        return dialog() && QMetaObject::invokeMethod(dialog(), "close")
            && QTest::qWaitFor([this] { return !dialog()->property("visible").toBool(); }, 30000) && open();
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
    // An item in the visual tree below item, by object name.
    static QQuickItem *below(QQuickItem *item, const char *name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == QLatin1String(name))
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = below(child, name))
                return found;
        }
        return nullptr;
    }

    QScopedPointer<QQmlApplicationEngine> engine;
};
