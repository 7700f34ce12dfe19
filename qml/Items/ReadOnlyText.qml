import QtQuick 2.15
import QtQuick.Controls 2.15

// A framed text that can be selected and copied but not edited. Its text
// usually comes from outside (a database, a peer), so it is never rich text.
TextField {
    id: field
    readOnly: true
    selectByMouse: true
    wrapMode: TextInput.NoWrap
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize
    color: Theme.text
    leftPadding: 10
    rightPadding: 10
    background: Rectangle {
        implicitHeight: 36
        radius: 4
        color: "white"
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.border
    }
}
