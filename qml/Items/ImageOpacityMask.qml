import QtQuick 2.15
import QtGraphicalEffects 1.15

// An image drawn in one colour: the image gives the shape, fillColor the paint.
Item {
    id: root
    property alias source: mask.source
    property color fillColor: Theme.accent

    implicitWidth: 24
    implicitHeight: 24

    Image {
        id: mask
        anchors.fill: parent
        sourceSize: Qt.size(root.width * 2, root.height * 2)
        visible: false
    }
    Rectangle {
        id: paint
        anchors.fill: parent
        color: root.fillColor
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: paint
        maskSource: mask
    }
}
