import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "POS Works Settings". The user names only the machine that runs the POS
// Works instance: Apply saves it, trimmed, and while the integration is
// enabled tests the connection (a database login, off the window's thread;
// the busy indicator shows while it runs); Close puts the stored name back.
// A failed test is told by the log and the status icon: the dialog has no
// error line.
SettingsDialog {
    id: dialog
    heading: qsTr("POS Works Settings")
    showStatus: true
    status: !!api && !!api.active
    busy: !!api && !!api.testing
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof PosWorksApi !== "undefined" ? PosWorksApi : null

    function reload() {
        serverField.text = api ? api.serverName : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (!api)
            return
        api.connectDb(serverField.text.trim())
        reload()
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
    }
}
