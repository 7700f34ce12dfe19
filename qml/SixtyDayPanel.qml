import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Items"

// The 60-day dispensing calculator: ready once a supported dispensing system
// is active; while a calculation runs its progress replaces the button. The
// button stays greyed while the calculator's dialog is not part of the window.
Rectangle {
    id: panel

    property bool ready: false
    property bool dialogAvailable: false
    property var handler: null
    property bool calculating: false
    property real progress: 0
    property string progressText: ""

    signal calculateRequested()

    implicitHeight: content.implicitHeight + 40
    radius: 8
    color: "white"
    border.width: 1
    border.color: Theme.border

    Connections {
        target: panel.handler
        ignoreUnknownSignals: true
        function onSixtyDayDispensingCalculateProgress(percentage, text) {
            panel.progress = percentage
            panel.progressText = text
            panel.calculating = percentage < 1.0
        }
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            SectionTitle {
                text: qsTr("60 Day Dispensing Calculator")
                Layout.fillWidth: true
            }
            FormLabel {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.mutedText
                font.pointSize: Theme.smallPointSize
                text: qsTr("See how much of your dispensing over the last year is of medicines that can be "
                           + "dispensed for 60 days. The calculator reads a year of scripts from your dispensing "
                           + "system and emails you the results.")
            }
            FormLabel {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.weight: Font.DemiBold
                color: panel.ready ? Theme.active : Theme.text
                text: panel.ready ? qsTr("Ready to begin!")
                                  : qsTr("To begin click on a supported Dispensing System below")
            }
            Button {
                objectName: "calculateNowButton"
                visible: !panel.calculating
                text: qsTr("Calculate Now")
                enabled: panel.ready && panel.dialogAvailable
                highlighted: true
                onClicked: panel.calculateRequested()
            }
            ColumnLayout {
                visible: panel.calculating || panel.progressText.length > 0
                Layout.fillWidth: true
                spacing: 4
                ProgressBar {
                    visible: panel.calculating
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: panel.progress
                }
                FormLabel {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.accent
                    text: Math.round(panel.progress * 100) + "%  " + panel.progressText
                }
            }
        }

        Image {
            source: "qrc:/Images/sixtyDayLogo.svg"
            sourceSize: Qt.size(200, 200)
            Layout.preferredWidth: 100
            Layout.preferredHeight: 100
            Layout.alignment: Qt.AlignTop
        }
    }
}
