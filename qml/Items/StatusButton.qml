import QtQuick 2.15
import QtQuick.Controls 2.15

// A partner system's button on the main page. Its state follows the
// integration: "disabled" while not enabled (or while the integration is not
// part of this build), else "active" or "inactive".
AbstractButton {
    id: button

    // The integration object (a context property); null when it does not exist.
    property var integration: null
    readonly property bool integrationEnabled: !!integration && !!integration.enabled
    readonly property bool integrationActive: !!integration && !!integration.active
    readonly property string status: !integrationEnabled ? "disabled"
                                                        : (integrationActive ? "active" : "inactive")
    readonly property color statusColour: Theme.statusColour(status)

    enabled: integration !== null && integration !== undefined
    focusPolicy: Qt.StrongFocus
    implicitWidth: 200
    implicitHeight: 48
    leftPadding: 14
    rightPadding: 10
    hoverEnabled: true

    Accessible.name: text
    Accessible.description: status

    background: Rectangle {
        radius: 6
        color: Theme.buttonBackground
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Theme.accent : Theme.border

        // The hover and press overlay, tinted with the state colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.statusColour
            opacity: button.pressed ? 0.18 : (button.hovered ? 0.09 : 0)
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
    }

    contentItem: Item {
        implicitHeight: label.implicitHeight
        Text {
            id: label
            objectName: "statusLabel"
            anchors.left: parent.left
            anchors.right: mark.visible ? mark.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: button.statusColour
            font.family: Theme.fontFamily
            font.pointSize: Theme.bodyPointSize
            font.weight: Font.DemiBold
        }
        RoundStatusIcon {
            id: mark
            objectName: "statusMark"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: button.status !== "disabled"
            status: button.status === "active"
        }
    }
}
