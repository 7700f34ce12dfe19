import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform
import "../Items"

// "Fred Dispense Settings". The directory field writes the path at every
// keystroke, so the tick beside it follows what is typed. Whether the FoxPro
// driver is installed is asked when the dialog opens; the check may take up
// to five seconds, so it runs behind the busy cover. Apply tests again while
// the integration is enabled.
SettingsDialog {
    id: dialog
    heading: qsTr("Fred Dispense Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof FredApi !== "undefined" ? FredApi : null
    property bool driverInstalled: false

    function reload() {
        pathField.text = api ? api.path : ""
    }

    onAboutToShow: {
        reload()
        runBusy(function() {
            dialog.driverInstalled = !!dialog.api && dialog.api.foxProDriverInstalled()
        })
    }
    onApplied: {
        if (!api)
            return
        runBusy(function() {
            dialog.api.start()
        })
    }

    Platform.FolderDialog {
        id: folderChooser
        objectName: "folderChooser"
        title: qsTr("Choose your FRED Application Directory")
        folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
        onAccepted: {
            if (dialog.api)
                dialog.api.path = folder.toString()
            dialog.reload()
        }
    }

    GridLayout {
        columns: 3
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true
        enabled: !!dialog.api

        FormLabel { text: qsTr("Enabled:") }
        Switch {
            objectName: "enabledSwitch"
            Layout.columnSpan: 2
            checked: !!dialog.api && !!dialog.api.enabled
            onToggled: {
                if (dialog.api && dialog.api.enabled !== checked)
                    dialog.api.enabled = checked
            }
        }

        FormLabel { text: qsTr("Application Directory:") }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            FormField {
                id: pathField
                objectName: "pathField"
                Layout.fillWidth: true
                onTextEdited: {
                    if (dialog.api && dialog.api.path !== text)
                        dialog.api.path = text
                }
            }
            RoundStatusIcon {
                objectName: "pathIcon"
                status: !!dialog.api && !!dialog.api.pathValid
            }
        }
        Button {
            objectName: "browseButton"
            text: qsTr("Browse")
            onClicked: folderChooser.open()
        }

        FormLabel { text: qsTr("FoxPro Driver:") }
        RoundStatusIcon {
            objectName: "driverIcon"
            Layout.columnSpan: 2
            status: dialog.driverInstalled
        }
    }
}
