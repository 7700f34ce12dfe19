import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Dora Varezore Duvu Settings": the switch and the partner's two access
// keys, one for the 60-day calculator and one for the analytics uploads.
// Apply stores each key whose field is not empty (an empty field leaves the
// stored key as it is); Cancel puts the stored values back. The keys are
// secrets: their fields show dots.
SettingsDialog {
    id: dialog
    heading: qsTr("Dora Varezore Duvu Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Cancel
    width: Math.min(600 + leftPadding + rightPadding, parent ? parent.width - 40 : 640)

    readonly property var api: typeof FredNxtApi !== "undefined" ? FredNxtApi : null

    function reload() {
        sixtyDayKeyField.text = api ? api.fredNxtSixtyDayDispensingAccessKey : ""
        tavrinProKeyField.text = api ? api.fredNxtTavrinProAccessKey : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (!api)
            return
        if (sixtyDayKeyField.text !== "")
            api.setFredNxtApiSixtyDayDispensingAccessKey(sixtyDayKeyField.text)
        if (tavrinProKeyField.text !== "")
            api.setFredNxtApiTavrinProAccessKey(tavrinProKeyField.text)
    }

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true
        Layout.preferredWidth: 600
        Layout.preferredHeight: 280
        enabled: !!dialog.api

        FormLabel { text: qsTr("Enabled:") }
        FlagSwitch { objectName: "enabledSwitch"; target: dialog.api; flag: "enabled" }

        FormLabel { text: qsTr("Fred Access Key(Sixty day dispensing):") }
        FormField {
            id: sixtyDayKeyField
            objectName: "sixtyDayKeyField"
            echoMode: TextInput.Password
        }

        FormLabel { text: qsTr("Fred Access Key(Tavrin Pro):") }
        FormField {
            id: tavrinProKeyField
            objectName: "tavrinProKeyField"
            echoMode: TextInput.Password
        }
    }
}
