import QtQuick 2.15

// A red read-only text with an error icon, present only while there is an error.
ReadOnlyText {
    id: error
    visible: text.length > 0
    color: Theme.inactive
    leftPadding: 38
    Accessible.role: Accessible.AlertMessage

    Image {
        anchors.left: parent.left
        anchors.leftMargin: 10
        // Level with the first line, however many lines follow.
        anchors.top: parent.top
        anchors.topMargin: parent.topPadding + Math.max(0, (parent.font.pixelSize * 1.2 - height) / 2)
        width: 20
        height: 20
        sourceSize: Qt.size(40, 40)
        source: "qrc:/Images/error.svg"
    }
}
