import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "Items"

// Offered while the updater has found a newer version.
Rectangle {
    id: panel
    signal updateRequested()

    implicitHeight: content.implicitHeight + 40
    radius: 8
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: Theme.accentDark }
        GradientStop { position: 1.0; color: Theme.accent }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8
        SectionTitle {
            text: qsTr("Update Available!")
            color: "white"
        }
        FormLabel {
            Layout.fillWidth: true
            text: qsTr("Pleace click the button below to update to the newest version")
            color: "white"
            wrapMode: Text.WordWrap
        }
        Button {
            text: qsTr("Run Update")
            highlighted: true
            Material.accent: "white"
            Material.foreground: Theme.accent
            onClicked: panel.updateRequested()
        }
    }
}
