import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A text field of a settings dialog's form.
TextField {
    Layout.fillWidth: true
    selectByMouse: true
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize
}
