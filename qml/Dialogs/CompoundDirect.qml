import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Compound Direct Settings". Apply hands the three fields to start() as
// typed; while the integration is enabled that tests the connection (a
// request the window waits for, so it runs behind the busy indicator). A
// refused domain or a failed test shows in the error line. Close puts the
// stored values back.
SettingsDialog {
    id: dialog
    heading: qsTr("Compound Direct Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof CompoundDirectApi !== "undefined" ? CompoundDirectApi : null

    function reload() {
        apiKeyField.text = api ? api.getApiKey() : ""
        apiSecretField.text = api ? api.getApiSecret() : ""
        domainField.text = api ? api.getDomainName() : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (!api)
            return
        var key = apiKeyField.text, secret = apiSecretField.text, domain = domainField.text
        runBusy(function() {
            dialog.api.start(key, secret, domain)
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

        FormLabel { text: qsTr("API Key:") }
        FormField {
            id: apiKeyField
            objectName: "apiKeyField"
        }

        FormLabel { text: qsTr("API Secret:") }
        FormField {
            id: apiSecretField
            objectName: "apiSecretField"
            echoMode: TextInput.Password
        }

        FormLabel { text: qsTr("API Pharmacy Domain:") }
        FormField {
            id: domainField
            objectName: "domainField"
        }
    }

    ErrorText {
        objectName: "errorText"
        Layout.fillWidth: true
        text: dialog.api && dialog.api.error ? dialog.api.error : ""
    }
}
