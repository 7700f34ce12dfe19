import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

// The tray icon that keeps the agent reachable while its window is hidden.
// Where the desktop has no tray, the icon is simply not shown and the window
// stays reachable by starting the agent again.
Platform.SystemTrayIcon {
    id: tray

    signal openRequested()
    signal exitRequested()

    visible: true
    icon.source: "qrc:/Images/TVIcon.ico"
    tooltip: qsTr("Tavrin Integration")

    menu: Platform.Menu {
        Platform.MenuItem {
            text: qsTr("&Open Tavrin Integration Utilty")
            onTriggered: tray.openRequested()
        }
        Platform.MenuItem {
            text: qsTr("&Exit")
            onTriggered: tray.exitRequested()
        }
    }

    onActivated: function(reason) {
        if (reason === Platform.SystemTrayIcon.DoubleClick)
            tray.openRequested()
    }
}
