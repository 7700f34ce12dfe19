import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "Items"
import "Dialogs"

// The agent's window, made by the agent (main.qml) when it is first shown.
// The state it shows (the database handshake, the latest upload report) is
// the agent's, which lives with or without a window.
ApplicationWindow {
    id: window

    // The agent that made this window.
    property QtObject agent: null
    readonly property bool processingDbVersion: agent ? agent.processingDbVersion : false

    width: 720
    height: 640
    visible: false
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
        if (agent)
            agent.exitAgent()
    }

    function toggleDebugWindow() {
        debugWindow.visible = !debugWindow.visible
        if (debugWindow.visible)
            debugWindow.raise()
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
        source: "qrc:/mainMenu.qml"
        onLoaded: {
            item.forceActiveFocus()
            var report = window.agent ? window.agent.lastUploadReport : null
            if (report)
                item.showUploadReport(report[0], report[1], report[2])
            // The handshake's row is on the page: it starts once the page is there.
            if (window.agent)
                window.agent.runStartupChecks()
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
        onCheckRequested: if (window.agent) window.agent.checkDatabaseVersion()
    }

    DialogHost { id: dialogHost }

    DebugWindow {
        id: debugWindow
        logger: Backend.logger
        onToggleRequested: window.toggleDebugWindow()
    }
}
