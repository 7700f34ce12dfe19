import QtQuick 2.15
import "Items"

// The agent's root: the tray, the start-up checks, the state the window
// shows, and the window itself (MainWindow.qml), made when it is first
// shown. An agent started hidden ("-minimized") has no window at all until
// then: no page, no animation, and none of the graphics driver that making
// a window loads.
QtObject {
    id: agent

    // Settable before completion, for tests; the agent reads its arguments.
    property bool startMinimized: Qt.application.arguments.indexOf("-minimized") >= 0
    // True while the version handshake with the local database runs.
    property bool processingDbVersion: false
    // The latest analytics upload report, for a page made after it came.
    property var lastUploadReport: null
    property bool startupChecksDone: false
    // The main window once it was first shown, else null.
    property QtObject window: null

    // The window, made (hidden) if it was not yet.
    function mainWindow() {
        if (!window) {
            var component = Qt.createComponent("qrc:/MainWindow.qml", Component.PreferSynchronous)
            if (component.status !== Component.Ready) {
                console.error("The main window cannot be made:", component.errorString())
                return null
            }
            // Owned by the agent, never by the script engine's collector.
            window = component.createObject(agent, { agent: agent })
        }
        return window
    }

    function showFromTray() {
        var shown = mainWindow()
        if (shown)
            shown.showFromTray()
    }

    function exitAgent() {
        tray.visible = false
        Qt.quit()
    }

    // The handshake blocks this thread until the database answers or its login
    // times out; it starts a moment later so the busy indicator is drawn first.
    function checkDatabaseVersion() {
        if (!Backend.database || processingDbVersion)
            return
        processingDbVersion = true
        dbCheckDelay.restart()
    }

    // Once per run: the database handshake, then the update check. They wait
    // for the page, whose version row shows the handshake, unless the agent
    // starts hidden.
    function runStartupChecks() {
        if (startupChecksDone)
            return
        startupChecksDone = true
        checkDatabaseVersion()
        if (Backend.updater)
            Backend.updater.checkUpdate()
    }

    Component.onCompleted: {
        if (startMinimized)
            runStartupChecks()
        else
            showFromTray()
    }

    property Timer dbCheckDelay: Timer {
        // Long enough for a closing dialog to be gone and the busy cover to
        // be on screen before the window stops answering.
        interval: 300
        onTriggered: {
            try {
                if (Backend.database)
                    Backend.database.checkVersion()
            } finally {
                agent.processingDbVersion = false
            }
        }
    }

    property Connections uploadReports: Connections {
        target: Backend.handler
        ignoreUnknownSignals: true
        function onFileTransferStatusUpdate(status, dispenseName, fileType) {
            agent.lastUploadReport = [status, dispenseName, fileType]
        }
    }

    property SystemTray tray: SystemTray {
        onOpenRequested: agent.showFromTray()
        onExitRequested: agent.exitAgent()
    }
}
