import QtQuick 2.15

// A heading on the main page or in a dialog.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: Theme.titlePointSize
    font.weight: Font.DemiBold
    color: Theme.text
    wrapMode: Text.WordWrap
}
