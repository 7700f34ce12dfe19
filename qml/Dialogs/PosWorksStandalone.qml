import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "POS Works Standalone Settings". The switches write at once; Apply stores
// the folder (trimmed), Close puts the stored folder back.
SettingsDialog {
    id: dialog
    heading: qsTr("POS Works Standalone Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close

    readonly property var api: typeof PosWorksStandaloneApi !== "undefined" ? PosWorksStandaloneApi : null

    function reload() {
        pathField.text = api ? api.directoryPath : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (api)
            api.setDirectoryPath(pathField.text.trim())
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

        FormLabel { text: qsTr("Invoices Enabled:") }
        Switch {
            objectName: "invoicesSwitch"
            checked: !!dialog.api && !!dialog.api.invoicesEnabled
            onToggled: {
                if (dialog.api && dialog.api.invoicesEnabled !== checked)
                    dialog.api.invoicesEnabled = checked
            }
        }

        FormLabel { text: qsTr("Filepath:") }
        FormField {
            id: pathField
            objectName: "pathField"
        }
    }
}
