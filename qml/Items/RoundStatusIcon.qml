import QtQuick 2.15

// A round green tick or red cross for a yes/no status.
Rectangle {
    id: icon
    property bool status: false

    implicitWidth: 22
    implicitHeight: 22
    radius: width / 2
    color: status ? Theme.active : Theme.inactive

    Accessible.role: Accessible.Indicator
    Accessible.name: status ? qsTr("Active") : qsTr("Inactive")

    Text {
        objectName: "statusGlyph"
        anchors.centerIn: parent
        text: icon.status ? "\u2713" : "\u2715"
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Math.round(icon.height * 0.62)
        font.bold: true
    }
}
