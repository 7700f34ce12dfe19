import "../Items"

// "Corum LOTS Settings".
LoginSettingsDialog {
    heading: qsTr("Corum LOTS Settings")
    api: typeof CorumLotsApi !== "undefined" ? CorumLotsApi : null
}
