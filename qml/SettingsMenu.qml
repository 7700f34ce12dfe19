import QtQuick 2.15
import QtQuick.Controls 2.15
import "Items"

// The header's settings menu. The "Polling..." and "Data Analytics..." entries
// stay greyed until their dialogs are part of the window.
Menu {
    id: menu

    property bool pollingAvailable: false
    property bool dataAnalyticsAvailable: false

    signal applicationRequested()
    signal databaseRequested()
    signal pollingRequested()
    signal dataAnalyticsRequested()
    signal minimizeRequested()
    signal exitRequested()

    width: 240
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize

    MenuItem {
        text: qsTr("Application...")
        onTriggered: menu.applicationRequested()
    }
    MenuItem {
        text: qsTr("Database...")
        onTriggered: menu.databaseRequested()
    }
    MenuItem {
        text: qsTr("Polling...")
        enabled: menu.pollingAvailable
        onTriggered: menu.pollingRequested()
    }
    MenuItem {
        text: qsTr("Data Analytics...")
        enabled: menu.dataAnalyticsAvailable
        onTriggered: menu.dataAnalyticsRequested()
    }
    MenuItem {
        text: qsTr("Minimize to Tray")
        onTriggered: menu.minimizeRequested()
    }
    MenuSeparator {}
    MenuItem {
        text: qsTr("Exit")
        onTriggered: menu.exitRequested()
    }
}
