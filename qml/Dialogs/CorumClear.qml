import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Corum Clear Settings". Apply saves the four fields and, while the
// integration is enabled, tests the connection (which runs the partner's
// connection utility and logs in to its database, off the window's thread;
// the busy indicator shows while it runs).
SettingsDialog {
    id: dialog
    heading: qsTr("Corum Clear Settings")
    showStatus: true
    status: !!api && !!api.active
    busy: !!api && !!api.testing
    standardButtons: Dialog.Apply | Dialog.Close

    readonly property var api: typeof CorumClearApi !== "undefined" ? CorumClearApi : null

    function reload() {
        serverField.text = api ? api.serverName : ""
        databaseField.text = api ? api.databaseName : ""
        usernameField.text = api ? api.username : ""
        passwordField.text = api ? api.password : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (!api)
            return
        api.start(serverField.text, databaseField.text, usernameField.text, passwordField.text)
    }

    // The test may have taken the partner utility's details instead.
    Connections {
        target: dialog.api
        function onTestingChanged() {
            if (!dialog.api.testing)
                dialog.reload()
        }
    }

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true
        enabled: !!dialog.api

        FormLabel { text: qsTr("Enabled:") }
        Switch {
            id: enabledSwitch
            objectName: "enabledSwitch"
            checked: !!dialog.api && !!dialog.api.enabled
            onToggled: {
                if (dialog.api && dialog.api.enabled !== checked)
                    dialog.api.enabled = checked
            }
        }

        FormLabel { text: qsTr("Server Name:") }
        FormField {
            id: serverField
            objectName: "serverField"
        }

        FormLabel { text: qsTr("Database Name:") }
        FormField {
            id: databaseField
            objectName: "databaseField"
        }

        FormLabel { text: qsTr("Username:") }
        FormField {
            id: usernameField
            objectName: "usernameField"
        }

        FormLabel { text: qsTr("Password:") }
        FormField {
            id: passwordField
            objectName: "passwordField"
            echoMode: TextInput.Password
        }
    }

    ErrorText {
        objectName: "errorText"
        Layout.fillWidth: true
        text: dialog.api && dialog.api.error ? dialog.api.error : ""
    }
}
