import QtQuick 2.15
import QtQuick.Controls 2.15

// A framed text that can be selected and copied but not edited. Its text
// usually comes from outside (a database, a peer), so it is never rich text;
// a long message (a driver's, over several lines) wraps and is shown whole.
TextArea {
    id: field
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    // Drivers indent their continuation lines with tabs.
    tabStopDistance: 16
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize
    color: Theme.text
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    background: Rectangle {
        implicitHeight: 36
        radius: 4
        color: "white"
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.border
    }
}
