import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Database Settings": where the local database server is. Saving stores the
// address and port and asks the window to run the version handshake again.
SettingsDialog {
    id: dialog
    heading: qsTr("Database Settings")
    showStatus: !!database
    status: !!database && !!database.dbAuthorized
    standardButtons: Dialog.Save | Dialog.Cancel

    readonly property var database: Backend.database
    // Set by the window while its handshake runs.
    property bool checking: false
    busy: checking

    signal checkRequested()

    function reload() {
        ipField.text = database && database.ip ? database.ip : ""
        portField.text = database && database.port ? database.port : ""
    }

    onAboutToShow: reload()
    onAccepted: {
        if (!database)
            return
        database.updateConnectionSettings(ipField.text.trim(), portField.text.trim())
        dialog.checkRequested()
    }

    Component.onCompleted: {
        var save = standardButton(Dialog.Save)
        if (save)
            save.enabled = Qt.binding(function() { return !!dialog.database && !dialog.checking })
    }

    GridLayout {
        columns: 2
        columnSpacing: 16
        rowSpacing: 10
        Layout.fillWidth: true

        FormLabel { text: qsTr("IP Address:") }
        FormField {
            id: ipField
            enabled: !!dialog.database
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }

        FormLabel { text: qsTr("Port:") }
        FormField {
            id: portField
            enabled: !!dialog.database
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
        }
    }

    ErrorText {
        Layout.fillWidth: true
        text: dialog.database && !dialog.database.dbAuthorized && dialog.database.dbAuthorizationMessage
              ? dialog.database.dbAuthorizationMessage : ""
    }
}
