import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Rire VEZ Erudad Settings". Apply stores the API key and, while the
// integration is enabled, activates it when a key is entered; Close puts the
// stored key back into the field.
SettingsDialog {
    id: dialog
    heading: qsTr("Rire VEZ Erudad Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof FredNxtOfficeApi !== "undefined" ? FredNxtOfficeApi : null

    function reload() {
        apiKeyField.text = api ? api.apiKey : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (api)
            api.start(apiKeyField.text)
    }

    ColumnLayout {
        objectName: "content"
        Layout.fillWidth: true
        Layout.preferredHeight: 350
        spacing: 12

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

            FormLabel { text: qsTr("Rire VEZ Erudad API Key:") }
            FormField {
                id: apiKeyField
                objectName: "apiKeyField"
                echoMode: TextInput.Password
            }
        }

        ErrorText {
            objectName: "errorText"
            Layout.fillWidth: true
            text: dialog.api && dialog.api.error ? dialog.api.error : ""
        }

        Item { Layout.fillHeight: true }
    }
}
