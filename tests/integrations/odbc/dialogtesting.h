#pragma once

#include "dialogwindow.h"

// The shared dialog window with what a partner's settings form needs: its
// controls found by objectName, typed into, turned, and its buttons pressed.
class PartnerDialog : public DialogWindow
{
public:
    PartnerDialog(const QString &publishedName, QObject *integration, const QString &dialogFile)
        : DialogWindow(dialogFile, {{publishedName, integration}})
    {
    }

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
        return QMetaObject::invokeMethod(dialog(), signal)
            && QTest::qWaitFor([this] { return !dialog()->property("busy").toBool(); }, 10000);
    }
};
