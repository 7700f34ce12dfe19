import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "Items"
import "Dialogs"

ApplicationWindow {
    id: window

    // Settable before completion, for tests; the agent reads its arguments.
    property bool startMinimized: Qt.application.arguments.indexOf("-minimized") >= 0
    // True while the version handshake with the local database runs.
    property bool processingDbVersion: false
    // The main page is made when the window is first shown: an agent started
    // hidden builds none of it, nor starts its animations, until it is opened.
    property bool pageWanted: !startMinimized
    // The latest analytics upload report, for a page made after it came.
    property var lastUploadReport: null
    property bool startupChecksDone: false

    width: 720
    height: 640
    // Started with "-minimized" the window is never shown, not even for a frame.
    visible: !startMinimized
    title: qsTr("Tavrin Integration")
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.CustomizeWindowHint | Qt.WindowCloseButtonHint
    color: "white"

    Material.theme: Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.accent
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize

    FontLoader { source: "qrc:/Fonts/Montserrat-Regular.ttf" }
    FontLoader { source: "qrc:/Fonts/Montserrat-SemiBold.ttf" }

    onVisibleChanged: if (visible) pageWanted = true
    // Hidden from the start, there is no page to wait for.
    Component.onCompleted: if (startMinimized) runStartupChecks()

    // The agent lives in the tray: closing the window only hides it.
    onClosing: function(close) {
        close.accepted = false
        window.hide()
    }

    function showFromTray() {
        window.show()
        window.raise()
        window.requestActivate()
    }

    function exitAgent() {
        tray.visible = false
        Qt.quit()
    }

    function toggleDebugWindow() {
        debugWindow.visible = !debugWindow.visible
        if (debugWindow.visible)
            debugWindow.raise()
    }

    // The handshake blocks this thread until the database answers or its login
    // times out; it starts a moment later so the busy indicator is drawn first.
    function checkDatabaseVersion() {
        if (!Backend.database || processingDbVersion)
            return
        processingDbVersion = true
        dbCheckDelay.restart()
    }

    Timer {
        id: dbCheckDelay
        // Long enough for a closing dialog to be gone and the busy cover to
        // be on screen before the window stops answering.
        interval: 300
        onTriggered: {
            try {
                if (Backend.database)
                    Backend.database.checkVersion()
            } finally {
                window.processingDbVersion = false
            }
        }
    }

    // Once per run: the database handshake, then the update check. They wait
    // for the page, whose version row shows the handshake, unless the window
    // starts hidden.
    function runStartupChecks() {
        if (startupChecksDone)
            return
        startupChecksDone = true
        checkDatabaseVersion()
        if (Backend.updater)
            Backend.updater.checkUpdate()
    }

    Connections {
        target: Backend.handler
        ignoreUnknownSignals: true
        function onFileTransferStatusUpdate(status, dispenseName, fileType) {
            window.lastUploadReport = [status, dispenseName, fileType]
        }
    }

    function openDialog(file) {
        dialogHost.open(file)
    }

    Shortcut {
        sequence: "F12"
        context: Qt.WindowShortcut
        onActivated: window.toggleDebugWindow()
    }

    header: ToolBar {
        visible: pageLoader.status === Loader.Ready
        height: 74
        Material.background: "white"
        Material.elevation: 0

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 12
            spacing: 14
            Image {
                source: "qrc:/Images/TVIcon.png"
                Layout.preferredWidth: 50
                Layout.preferredHeight: 50
                sourceSize: Qt.size(100, 100)
                smooth: true
            }
            SectionTitle {
                text: window.title
                Layout.fillWidth: true
            }
            ToolButton {
                id: settingsButton
                objectName: "settingsButton"
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Accessible.name: qsTr("Settings")
                ToolTip.visible: hovered && !settingsMenu.visible
                ToolTip.text: qsTr("Settings")
                ToolTip.delay: 600
                contentItem: ImageOpacityMask {
                    implicitWidth: 26
                    implicitHeight: 26
                    source: "qrc:/Images/settings.svg"
                    fillColor: settingsButton.hovered || settingsMenu.visible ? Theme.accentDark : Theme.accent
                }
                onClicked: settingsMenu.opened ? settingsMenu.close() : settingsMenu.open()

                // Pressing the icon again closes the menu instead of reopening it.
                SettingsMenu {
                    id: settingsMenu
                    x: settingsButton.width - width
                    y: settingsButton.height + 6
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    onApplicationRequested: applicationDialog.open()
                    onDatabaseRequested: databaseDialog.open()
                    onPollingRequested: window.openDialog("PollingSettings.qml")
                    onDataAnalyticsRequested: window.openDialog("DataAnalytics.qml")
                    pollingAvailable: dialogHost.exists("PollingSettings.qml")
                    dataAnalyticsAvailable: dialogHost.exists("DataAnalytics.qml")
                    onMinimizeRequested: window.hide()
                    onExitRequested: window.exitAgent()
                }
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
    }

    Loader {
        id: pageLoader
        anchors.fill: parent
        asynchronous: true
        active: window.pageWanted
        source: "qrc:/mainMenu.qml"
        onLoaded: {
            item.forceActiveFocus()
            if (window.lastUploadReport)
                item.showUploadReport(window.lastUploadReport[0], window.lastUploadReport[1],
                                      window.lastUploadReport[2])
            window.runStartupChecks()
        }
    }

    Binding {
        target: pageLoader.item
        property: "processingDbVersion"
        value: window.processingDbVersion
        when: pageLoader.status === Loader.Ready
    }

    Binding {
        target: pageLoader.item
        property: "sixtyDayDialogAvailable"
        value: dialogHost.exists("SixtyDayDispensing.qml")
        when: pageLoader.status === Loader.Ready
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onDialogRequested(file) { window.openDialog(file) }
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: pageLoader.status !== Loader.Ready
        spacing: 16
        SectionTitle {
            text: qsTr("Loading...")
            Layout.alignment: Qt.AlignHCenter
        }
        WindowBusyIndicator {
            busy: true
            Layout.preferredWidth: 150
            Layout.preferredHeight: 150
            Layout.alignment: Qt.AlignHCenter
        }
    }

    // While the handshake holds this thread the window cannot answer: say so
    // over the whole window, not only in the version row, which may be
    // scrolled out of sight.
    Rectangle {
        objectName: "databaseBusyCover"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
        visible: window.processingDbVersion && pageLoader.status === Loader.Ready
        color: "#F2FFFFFF"
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 12
            WindowBusyIndicator {
                busy: true
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                Layout.alignment: Qt.AlignHCenter
            }
            FormLabel {
                text: qsTr("Connecting to the database...")
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }

    ApplicationSettings { id: applicationDialog }

    DatabaseSettings {
        id: databaseDialog
        checking: window.processingDbVersion
        onCheckRequested: window.checkDatabaseVersion()
    }

    DialogHost { id: dialogHost }

    DebugWindow {
        id: debugWindow
        logger: Backend.logger
        onToggleRequested: window.toggleDebugWindow()
    }

    SystemTray {
        id: tray
        onOpenRequested: window.showFromTray()
        onExitRequested: window.exitAgent()
    }
}
