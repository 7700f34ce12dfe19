import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The settings dialog of a partner whose login the user gives: its three
// switches, the server, database, user name and password, and the reason the
// last connection test failed, in red. Apply saves the four fields as typed
// and, while the integration is enabled, tests the connection (a database
// login, which runs off the window's thread; the busy indicator shows while
// it runs); Close puts the stored values back.
SettingsDialog {
    id: dialog

    // The integration object; null while it is not part of the program.
    property var api: null

    showStatus: true
    status: !!api && !!api.active
    busy: !!api && !!api.testing
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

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
        FlagSwitch { objectName: "enabledSwitch"; target: dialog.api; flag: "enabled" }

        FormLabel { text: qsTr("Prescriptions Enabled:") }
        FlagSwitch { objectName: "prescriptionsSwitch"; target: dialog.api; flag: "prescriptionsEnabled" }

        FormLabel { text: qsTr("Invoices Enabled:") }
        FlagSwitch { objectName: "invoicesSwitch"; target: dialog.api; flag: "invoicesEnabled" }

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
