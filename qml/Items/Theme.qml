pragma Singleton
import QtQuick 2.15

// Colours and font sizes shared by the window, its items and dialogs.
QtObject {
    readonly property color accent: "#0870DC"
    readonly property color accentDark: "#0B4F9C"
    readonly property color active: "#00AD50"
    readonly property color inactive: "#E04F39"
    readonly property color disabled: "#7B7E7E"
    readonly property color buttonBackground: "#F3F4F4"
    readonly property color border: "#D5D8D8"
    readonly property color text: "#1F2933"
    readonly property color mutedText: "#5F6B6B"

    readonly property string fontFamily: "Montserrat"
    readonly property int titlePointSize: 16
    readonly property int bodyPointSize: 12
    readonly property int smallPointSize: 11

    function statusColour(state) {
        if (state === "active")
            return active
        if (state === "inactive")
            return inactive
        return disabled
    }
}
