import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Data Analytics Settings": the cloud that receives the analytics uploads
// and this pharmacy's login to it. Apply stores the five values and logs in;
// the status icon shows whether that login holds, and only then can an
// upload check be started by hand.
SettingsDialog {
    id: dialog
    heading: qsTr("Data Analytics Settings")
    showStatus: true
    status: !!handler && !!handler.isCloudActive
    standardButtons: Dialog.Apply | Dialog.Cancel

    readonly property var handler: Backend.handler
    // Every field holds something (blanks count) and the interval is a
    // whole number from 1.
    readonly property bool complete: serverField.text.length > 0 && keyField.text.length > 0
                                     && usernameField.text.length > 0 && passwordField.text.length > 0
                                     && intervalField.text.length > 0 && intervalField.acceptableInput

    function reload() {
        serverField.text = handler ? handler.cloudServer : ""
        keyField.text = handler ? handler.cloudLocationKey : ""
        usernameField.text = handler ? handler.cloudUsername : ""
        passwordField.text = handler ? handler.cloudPassword : ""
        intervalField.text = handler ? String(handler.cloudUploadFrequencyDays) : ""
    }

    onAboutToShow: reload()
    onRejected: reload()
    onApplied: {
        if (!handler || !complete)
            return
        handler.setCloudParameters(serverField.text, keyField.text, usernameField.text, passwordField.text,
                                   parseInt(intervalField.text, 10))
    }

    Component.onCompleted: {
        var apply = standardButton(Dialog.Apply)
        if (apply) {
            apply.objectName = "applyButton"
            apply.enabled = Qt.binding(function() { return !!dialog.handler && dialog.complete })
        }
    }

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true
        enabled: !!dialog.handler

        FormLabel { text: qsTr("Cloud Server:") }
        FormField {
            id: serverField
            objectName: "serverField"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
        }

        FormLabel { text: qsTr("Location key:") }
        FormField {
            id: keyField
            objectName: "locationKeyField"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }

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

        FormLabel { text: qsTr("Upload Interval(Days):") }
        FormField {
            id: intervalField
            objectName: "intervalField"
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator { bottom: 1 }
            // Red while what is typed is no interval (0, for one).
            color: text.length > 0 && !acceptableInput ? Theme.inactive : Theme.text
        }
    }

    Button {
        objectName: "startUploadButton"
        text: qsTr("Start Upload Now")
        enabled: !!dialog.handler && !!dialog.handler.isCloudActive
        highlighted: true
        Layout.alignment: Qt.AlignRight
        onClicked: {
            if (!dialog.complete)
                return
            dialog.handler.initiateManualUpload()
            dialog.close()
        }
    }
}
