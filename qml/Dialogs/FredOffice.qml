import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Fred Office Settings". Its invoice lines are mapped to AMT codes through
// Fred Dispense while that is active, which the "FRED:" icon shows. Apply
// saves the four fields and, while enabled, tests the connection (a
// database login, off the window's thread; the busy cover shows while it
// runs). Close puts the stored values back.
SettingsDialog {
    id: dialog
    heading: qsTr("Fred Office Settings")
    showStatus: true
    status: !!api && !!api.active
    busy: !!api && !!api.testing
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof FredOfficeApi !== "undefined" ? FredOfficeApi : null
    readonly property var fred: typeof FredApi !== "undefined" ? FredApi : null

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

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true
        enabled: !!dialog.api

        FormLabel { text: qsTr("Enabled:") }
        Switch {
            objectName: "enabledSwitch"
            checked: !!dialog.api && !!dialog.api.enabled
            onToggled: {
                if (dialog.api && dialog.api.enabled !== checked)
                    dialog.api.enabled = checked
            }
        }

        FormLabel { text: qsTr("FRED:") }
        RoundStatusIcon {
            objectName: "fredIcon"
            status: !!dialog.fred && !!dialog.fred.active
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
