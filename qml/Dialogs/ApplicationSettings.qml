import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Application Settings": launch on startup, crash reports and the epoch date
// before which dispensed records are not sent.
SettingsDialog {
    id: dialog
    heading: qsTr("Application Settings")
    standardButtons: Dialog.Save | Dialog.Cancel

    readonly property var client: Backend.client
    readonly property var handler: Backend.handler
    readonly property string dateFormat: "dd/MM/yyyy"

    function storedEpochText() {
        if (!handler || !handler.epochDate || isNaN(handler.epochDate.getTime()))
            return ""
        return Qt.formatDate(handler.epochDate, dateFormat)
    }

    // Nothing typed: the stored epoch date stays as it is.
    readonly property bool epochBlank: epochField.text.replace(/[\/ ]/g, "") === ""
    readonly property bool epochInvalid: !epochBlank && enteredEpochDate() === null

    // The date in the field, or null while it is not a real calendar date.
    function enteredEpochDate() {
        if (!epochField.acceptableInput)
            return null
        var date = Date.fromLocaleString(Qt.locale(), epochField.text, dateFormat)
        if (!date || isNaN(date.getTime()) || Qt.formatDate(date, dateFormat) !== epochField.text)
            return null
        return date
    }

    function reload() {
        startupList.currentIndex = client ? client.getLaunchOnStartup() : 2
        crashReports.checked = client ? client.sendCrashReports : false
        epochField.text = storedEpochText()
    }

    onAboutToShow: reload()
    onClosed: epochField.text = storedEpochText()

    onAccepted: {
        if (client) {
            client.setLaunchOnStartup(startupList.currentIndex)
            client.sendCrashReports = crashReports.checked
        }
        var date = enteredEpochDate()
        if (handler && date !== null)
            handler.epochDate = date
    }

    Component.onCompleted: {
        var save = standardButton(Dialog.Save)
        if (save)
            save.enabled = Qt.binding(function() {
                return !!dialog.client && !dialog.epochInvalid
            })
    }

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true

        FormLabel { text: qsTr("Open on Startup:") }
        ComboBox {
            id: startupList
            Layout.fillWidth: true
            enabled: !!dialog.client
            // In the order of Client::StartupRoles.
            model: [qsTr("No"), qsTr("Yes"), qsTr("Minimised")]
            font.family: Theme.fontFamily
            font.pointSize: Theme.bodyPointSize
            onActivated: function(index) {
                if (dialog.client)
                    dialog.client.setLaunchOnStartup(index)
            }
        }

        FormLabel { text: qsTr("Send Crash Reports:") }
        CheckBox {
            id: crashReports
            enabled: !!dialog.client
        }

        FormLabel { text: qsTr("Epoch Date:") }
        FormField {
            id: epochField
            enabled: !!dialog.handler
            inputMask: "99/99/9999"
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{2}\/[0-9]{2}\/[0-9]{4}/ }
            placeholderText: "dd/mm/yyyy"
            // Red once a date is complete but not a real one, or left half typed.
            color: dialog.epochInvalid && (acceptableInput || !activeFocus) ? Theme.inactive : Theme.text
        }
    }
}
