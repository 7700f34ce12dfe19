import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Corum LOTS Settings". Apply saves the four fields and, while the
// integration is enabled, tests the connection (a database login, so it runs
// behind the busy indicator). Close puts the stored values back.
SettingsDialog {
    id: dialog
    heading: qsTr("Corum LOTS Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof CorumLotsApi !== "undefined" ? CorumLotsApi : null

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
        var server = serverField.text, database = databaseField.text,
            username = usernameField.text, password = passwordField.text
        runBusy(function() {
            dialog.api.start(server, database, username, password)
        })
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

        FormLabel { text: qsTr("Prescriptions Enabled:") }
        Switch {
            objectName: "prescriptionsSwitch"
            checked: !!dialog.api && !!dialog.api.prescriptionsEnabled
            onToggled: {
                if (dialog.api && dialog.api.prescriptionsEnabled !== checked)
                    dialog.api.prescriptionsEnabled = checked
            }
        }

        FormLabel { text: qsTr("Invoices Enabled:") }
        Switch {
            objectName: "invoicesSwitch"
            checked: !!dialog.api && !!dialog.api.invoicesEnabled
            onToggled: {
                if (dialog.api && dialog.api.invoicesEnabled !== checked)
                    dialog.api.invoicesEnabled = checked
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
        Layout.fillWidth: true
        text: dialog.api && dialog.api.error ? dialog.api.error : ""
    }
}
