import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Z Software Settings". The address field holds the service's host alone;
// Apply stores the access key and "http://<host>:8800" and, while the
// integration is enabled, logs in (the answer comes later and shows in the
// status icon and the error line). Close puts the stored values back.
SettingsDialog {
    id: dialog
    heading: qsTr("Z Software Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof ZApi !== "undefined" ? ZApi : null

    function reload() {
        accessKeyField.text = api ? api.accessKey : ""
        hostField.text = api ? api.hostOf(api.urlString) : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (api)
            api.start(accessKeyField.text, api.urlForHost(hostField.text))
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

        FormLabel { text: qsTr("Z Office Access Key:") }
        FormField {
            id: accessKeyField
            objectName: "accessKeyField"
            echoMode: TextInput.Password
        }

        FormLabel { text: qsTr("Z Api URL:") }
        FormField {
            id: hostField
            objectName: "hostField"
        }
    }

    ErrorText {
        objectName: "errorText"
        Layout.fillWidth: true
        text: dialog.api && dialog.api.error ? dialog.api.error : ""
    }
}
