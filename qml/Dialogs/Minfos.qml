import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Minfos Settings". The URL field holds the server's host alone; Apply
// tests "http://<host>:4434" and activates (a blocking test, so it runs
// behind the busy cover). A host that is not a plain name or address is
// refused and shown in red. Close puts the stored host back.
SettingsDialog {
    id: dialog
    heading: qsTr("Minfos Settings")
    showStatus: true
    status: !!api && !!api.active
    standardButtons: Dialog.Apply | Dialog.Close
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 40 : 480)

    readonly property var api: typeof MinfosApi !== "undefined" ? MinfosApi : null

    function reload() {
        hostField.text = api ? api.hostOf(api.urlString) : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        var host = hostField.text
        runBusy(function() {
            if (dialog.api)
                dialog.api.applyHost(host)
        })
    }

    GridLayout {
        columns: 2
        columnSpacing: 30
        rowSpacing: 15
        Layout.fillWidth: true
        enabled: !!dialog.api

        FormLabel { text: qsTr("Enabled:") }
        FlagSwitch {
            objectName: "enabledSwitch"
            target: dialog.api
            flag: "enabled"
        }

        FormLabel { text: qsTr("Prescriptions Enabled:") }
        FlagSwitch {
            objectName: "prescriptionsSwitch"
            target: dialog.api
            flag: "prescriptionsEnabled"
        }

        FormLabel { text: qsTr("Invoices Enabled:") }
        FlagSwitch {
            objectName: "invoicesSwitch"
            target: dialog.api
            flag: "invoicesEnabled"
        }

        FormLabel { text: qsTr("Minfos URL:") }
        FormField {
            id: hostField
            objectName: "hostField"
            Layout.preferredWidth: 200
        }

        ErrorText {
            objectName: "errorText"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            font.pointSize: 11
            text: dialog.api && dialog.api.error ? dialog.api.error : ""
        }
    }
}
