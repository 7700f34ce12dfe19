import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import packages 1.0
import "Items"

// The analytics upload under way, from the handler's upload stages. Hidden
// until the first stage arrives and again once the upload is complete.
ColumnLayout {
    id: panel

    property var handler: null
    property string line: ""
    property bool failed: false

    // The handler's upload stages that the panel shows, by their names.
    readonly property var stageNames: {
        var names = {}
        names[IntegrationHandlerType.ExtractionProcessing] = qsTr("Extraction Processing")
        names[IntegrationHandlerType.ExtractionError] = qsTr("Extraction Error")
        names[IntegrationHandlerType.UploadProcessing] = qsTr("Upload Processing")
        names[IntegrationHandlerType.UploadError] = qsTr("Upload Error")
        names[IntegrationHandlerType.UploadComplete] = qsTr("Upload Complete")
        return names
    }
    readonly property int uploadComplete: IntegrationHandlerType.UploadComplete

    visible: false
    spacing: 6

    Connections {
        target: panel.handler
        ignoreUnknownSignals: true
        function onFileTransferStatusUpdate(status, dispenseName, fileType) {
            panel.report(status, dispenseName, fileType)
        }
    }

    function report(status, dispenseName, fileType) {
        var stage = panel.stageNames[status]
        if (stage === undefined)
            return
        panel.line = "Analytics Data upload:- " + dispenseName + " - " + fileType + ":" + stage
        panel.failed = status === IntegrationHandlerType.ExtractionError
                || status === IntegrationHandlerType.UploadError
        panel.visible = status !== panel.uploadComplete
    }

    FormLabel {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: panel.line
        color: panel.failed ? Theme.inactive : Theme.text
    }
    ProgressBar {
        Layout.fillWidth: true
        // Its sweep runs only where it can be seen (see WindowBusyIndicator).
        indeterminate: visible && Window.window !== null && Window.window.visible
        visible: !panel.failed
    }
    FormLabel {
        visible: !panel.failed
        text: qsTr("Ongoing Data Upload")
        color: Theme.accent
        font.pointSize: Theme.smallPointSize
    }
}
