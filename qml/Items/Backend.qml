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

    // The partner systems in the order of the main page, from the one partner
    // list: each with "title", "name" (its published name), "dialog",
    // "sixtyDaySource" and "integration" (null while it is not part of the
    // program).
    readonly property var partners: typeof Partners !== "undefined" ? Partners : []

    // A partner's object by its published name, or null.
    function integration(name) {
        for (var i = 0; i < partners.length; ++i) {
            if (partners[i].name === name)
                return partners[i].integration || null
        }
        return null
    }
}
