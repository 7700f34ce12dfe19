import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

ApplicationWindow {
    id: window
    width: 720
    height: 640
    visible: true
    title: qsTr("Tavrin Integration")
    Material.theme: Material.Light

    // The agent lives in the tray: closing the window only hides it.
    onClosing: function(close) {
        close.accepted = false
        window.hide()
    }

    Component.onCompleted: {
        if (Qt.application.arguments.indexOf("-minimized") >= 0)
            window.hide()
    }

    header: ToolBar {
        Material.background: "#FFFFFF"
        Row {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 12
            spacing: 10
            Image {
                source: "qrc:/Images/TVIcon.ico"
                sourceSize.width: 32
                sourceSize.height: 32
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: window.title
                font.pixelSize: 18
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        ToolButton {
            id: menuButton
            anchors.right: parent.right
            text: "\u22EE"
            font.pixelSize: 20
            onClicked: settingsMenu.open()
            Menu {
                id: settingsMenu
                y: menuButton.height
                MenuItem {
                    text: qsTr("Minimize to Tray")
                    onTriggered: window.hide()
                }
                MenuItem {
                    text: qsTr("Exit")
                    onTriggered: Qt.quit()
                }
            }
        }
    }
}
