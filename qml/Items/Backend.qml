pragma Singleton
import QtQml 2.15

// The C++ objects the window binds to. Each may be missing while the agent is
// built up piece by piece (or in a test): a missing one reads as null, and
// every binding of the window treats null as "nothing to show yet".
QtObject {
    readonly property var client: typeof Client !== "undefined" ? Client : null
    readonly property var updater: typeof autoUpdater !== "undefined" ? autoUpdater : null
    readonly property var database: typeof Database !== "undefined" ? Database : null
    readonly property var networkManager: typeof NetworkManager !== "undefined" ? NetworkManager : null
    readonly property var handler: typeof IntegrationHandler !== "undefined" ? IntegrationHandler : null
    readonly property var logger: typeof Logger !== "undefined" ? Logger : null

    // The partner integrations by their context-property names.
    readonly property var integrations: ({
        "CorumClearApi": typeof CorumClearApi !== "undefined" ? CorumClearApi : null,
        "CorumLotsApi": typeof CorumLotsApi !== "undefined" ? CorumLotsApi : null,
        "FredApi": typeof FredApi !== "undefined" ? FredApi : null,
        "FredNxtApi": typeof FredNxtApi !== "undefined" ? FredNxtApi : null,
        "FredOfficeApi": typeof FredOfficeApi !== "undefined" ? FredOfficeApi : null,
        "FredNxtOfficeApi": typeof FredNxtOfficeApi !== "undefined" ? FredNxtOfficeApi : null,
        "MinfosApi": typeof MinfosApi !== "undefined" ? MinfosApi : null,
        "PosWorksApi": typeof PosWorksApi !== "undefined" ? PosWorksApi : null,
        "PosWorksStandaloneApi": typeof PosWorksStandaloneApi !== "undefined" ? PosWorksStandaloneApi : null,
        "RxOneApi": typeof RxOneApi !== "undefined" ? RxOneApi : null,
        "ZApi": typeof ZApi !== "undefined" ? ZApi : null,
        "CompoundDirectApi": typeof CompoundDirectApi !== "undefined" ? CompoundDirectApi : null
    })

    function integration(name) {
        return integrations[name] || null
    }
}
