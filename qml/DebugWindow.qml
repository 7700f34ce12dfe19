import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import "Items"

// The live log. It follows the log only while it is shown and forgets what it
// showed when it is closed, so a hidden debug window costs nothing.
Window {
    id: debugWindow
    property var logger: null

    signal toggleRequested()

    title: qsTr("Tavrin EX Debug")
    width: 720
    height: 600
    x: 0
    y: 0
    visible: false
    color: "white"

    // Closing only hides it: a closed last window would end the agent while
    // the main window sits in the tray.
    onClosing: function(close) {
        close.accepted = false
        debugWindow.hide()
    }
    onVisibleChanged: {
        if (!visible)
            logView.clear()
    }

    Shortcut {
        sequence: "F12"
        context: Qt.WindowShortcut
        onActivated: debugWindow.toggleRequested()
    }

    Connections {
        target: debugWindow.logger
        enabled: debugWindow.visible
        ignoreUnknownSignals: true
        function onNewMessageLogged(message) {
            // Each line arrives with its own line feed; append() starts a new one.
            logView.append(message.replace(/\r?\n$/, ""))
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        TextArea {
            id: logView
            objectName: "debugLog"
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: "Arial"
            font.pointSize: 12
            padding: 10
            background: null
            onTextChanged: cursorPosition = length
        }
    }
}
