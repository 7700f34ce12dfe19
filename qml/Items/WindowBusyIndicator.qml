import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// A busy indicator that exists only while it has something to show and a
// shown window to show it on. Its animation would otherwise go on for a
// window that is hidden (in the tray, or never opened), waking the window's
// thread about sixty times a second for nothing.
Item {
    id: root

    property bool busy: false
    readonly property bool running: busy && visible && Window.window !== null && Window.window.visible

    implicitWidth: 48
    implicitHeight: 48

    Loader {
        anchors.fill: parent
        active: root.running
        sourceComponent: BusyIndicator { running: true }
    }
}
