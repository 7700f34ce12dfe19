import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Items"

// The analytics upload under way, from the handler's upload stages. Hidden
// until the first stage arrives and again once the upload is complete.
ColumnLayout {
    id: panel

    property var handler: null
    property string line: ""
    property bool failed: false

    // FileTransferStatus values of the handler.
    readonly property var stageNames: ({
        1: qsTr("Extraction Processing"),
        2: qsTr("Extraction Error"),
        4: qsTr("Upload Processing"),
        5: qsTr("Upload Error"),
        6: qsTr("Upload Complete")
    })
    readonly property int uploadComplete: 6

    visible: false
    spacing: 6

    Connections {
        target: panel.handler
        ignoreUnknownSignals: true
        function onFileTransferStatusUpdate(status, dispenseName, fileType) {
            var stage = panel.stageNames[status]
            if (stage === undefined)
                return
            panel.line = "Analytics Data upload:- " + dispenseName + " - " + fileType + ":" + stage
            panel.failed = status === 2 || status === 5
            panel.visible = status !== panel.uploadComplete
        }
    }

    FormLabel {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: panel.line
        color: panel.failed ? Theme.inactive : Theme.text
    }
    ProgressBar {
        Layout.fillWidth: true
        indeterminate: true
        visible: !panel.failed
    }
    FormLabel {
        visible: !panel.failed
        text: qsTr("Ongoing Data Upload")
        color: Theme.accent
        font.pointSize: Theme.smallPointSize
    }
}
