import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// The 60-day dispensing calculator's login: the cloud user name, password
// and location key. Start stores them, logs in and starts the calculation;
// a refused login is shown here, the progress on the main page, to which the
// dialog gives way once the calculation runs.
SettingsDialog {
    id: dialog
    heading: qsTr("60 Day Dispensing Calculator")
    standardButtons: Dialog.Apply | Dialog.Close

    readonly property var handler: Backend.handler
    // Between Start and the calculator's first answer.
    property bool starting: false
    property string response: ""
    readonly property bool complete: usernameField.text.length > 0 && passwordField.text.length > 0
                                     && keyField.text.length > 0

    function reload() {
        usernameField.text = handler ? handler.cloudUsername : ""
        passwordField.text = handler ? handler.cloudPassword : ""
        keyField.text = handler ? handler.cloudLocationKey : ""
    }

    onAboutToShow: {
        response = ""
        reload()
    }
    onRejected: reload()
    onApplied: {
        if (!handler || !complete || starting)
            return
        var username = usernameField.text, password = passwordField.text, key = keyField.text
        response = ""
        starting = true
        handler.setCloudParameters(key, username, password)
        handler.sixtyDayDispensingCalculate(username, password, key)
    }

    Connections {
        target: dialog.handler
        ignoreUnknownSignals: true
        function onSixtyDayDispensingCalculateResponse(responseID, responseMessage) {
            dialog.starting = false
            dialog.response = responseMessage
        }
        function onSixtyDayDispensingCalculateProgress(percentage, text) {
            if (!dialog.starting)
                return
            dialog.starting = false
            dialog.close()
        }
    }

    Component.onCompleted: {
        var start = standardButton(Dialog.Apply)
        if (start) {
            start.text = qsTr("Start")
            start.objectName = "startButton"
            start.enabled = Qt.binding(function() {
                return !!dialog.handler && dialog.complete && !dialog.starting
            })
        }
    }

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true
        enabled: !!dialog.handler && !dialog.starting

        FormLabel { text: qsTr("Username:") }
        FormField {
            id: usernameField
            objectName: "usernameField"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }

        FormLabel { text: qsTr("Password:") }
        FormField {
            id: passwordField
            objectName: "passwordField"
            echoMode: TextInput.Password
        }

        FormLabel { text: qsTr("Location key:") }
        FormField {
            id: keyField
            objectName: "locationKeyField"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }
    }

    FormLabel {
        objectName: "loggingInText"
        visible: dialog.starting
        text: qsTr("Logging in...")
        color: Theme.accent
    }

    ErrorText {
        objectName: "responseText"
        Layout.fillWidth: true
        text: dialog.response
    }
}
