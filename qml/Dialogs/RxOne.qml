import "../Items"

// "RxOne Settings".
LoginSettingsDialog {
    heading: qsTr("RxOne Settings")
    api: typeof RxOneApi !== "undefined" ? RxOneApi : null
}
