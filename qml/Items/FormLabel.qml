import QtQuick 2.15

// The label in front of a dialog's field.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize
    color: Theme.text
    verticalAlignment: Text.AlignVCenter
}
