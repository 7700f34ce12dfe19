import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Items"

// The main page: updates, the 60-day calculator, analytics uploads, the partner
// systems and the versions of the agent and its database.
ScrollView {
    id: page

    // Set by the window while the database handshake runs.
    property bool processingDbVersion: false
    // Set by the window: whether the 60-day calculator's dialog exists.
    property bool sixtyDayDialogAvailable: false

    signal dialogRequested(string file)

    // An analytics upload report that came before the page was made.
    function showUploadReport(status, dispenseName, fileType) {
        analyticsPanel.report(status, dispenseName, fileType)
    }

    readonly property var updater: Backend.updater
    readonly property var database: Backend.database
    readonly property var handler: Backend.handler
    readonly property var networkManager: Backend.networkManager

    // The partner systems, in the order of the page (the partner list).
    readonly property var partners: Backend.partners

    // Ready once a system the 60-day calculator reads scripts from is active.
    readonly property bool sixtyDayReady: {
        for (var i = 0; i < partners.length; ++i) {
            var api = partners[i].integration
            if (partners[i].sixtyDaySource && api && api.active)
                return true
        }
        return false
    }

    readonly property var connectionNames: networkManager && networkManager.connectionNames
                                           ? networkManager.connectionNames : []

    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ColumnLayout {
        id: column
        width: page.availableWidth
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 20

            UpdatePanel {
                Layout.fillWidth: true
                visible: !!page.updater && !!page.updater.hasUpdate
                onUpdateRequested: {
                    page.updater.startMaintenanceTool(1)
                    if (Qt.platform.os === "windows")
                        Qt.quit()
                }
            }

            SixtyDayPanel {
                Layout.fillWidth: true
                ready: page.sixtyDayReady
                dialogAvailable: page.sixtyDayDialogAvailable
                handler: page.handler
                onCalculateRequested: page.dialogRequested("SixtyDayDispensing.qml")
            }

            AnalyticsPanel {
                id: analyticsPanel
                Layout.fillWidth: true
                handler: page.handler
            }

            SectionTitle {
                text: qsTr("Dispensing Systems")
                Layout.topMargin: 4
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 12
                rowSpacing: 10
                Repeater {
                    model: page.partners
                    StatusButton {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: modelData.title
                        integration: modelData.integration || null
                        onClicked: page.dialogRequested(modelData.dialog)
                    }
                }
            }

            RowLayout {
                id: versions
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 24

                // Two columns of equal width.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.alignment: Qt.AlignTop
                    spacing: 6
                    SectionTitle { text: qsTr("Application Version") }
                    FormLabel { text: "v" + Qt.application.version }
                }

                ColumnLayout {
                    id: databaseRow
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.alignment: Qt.AlignTop
                    spacing: 6

                    readonly property int version: page.database && page.database.dbVersion !== undefined
                                                    ? page.database.dbVersion : -1

                    SectionTitle { text: qsTr("Database Version") }
                    WindowBusyIndicator {
                        busy: page.processingDbVersion
                        visible: busy
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                    }
                    FormLabel {
                        visible: !page.processingDbVersion && databaseRow.version > 0
                        text: String(databaseRow.version)
                    }
                    ErrorText {
                        Layout.fillWidth: true
                        text: !page.processingDbVersion && databaseRow.version <= 0 ? qsTr("No Database Found") : ""
                    }
                    ErrorText {
                        Layout.fillWidth: true
                        text: !page.processingDbVersion && page.database && !page.database.dbAuthorized
                              && page.database.dbAuthorizationMessage ? page.database.dbAuthorizationMessage : ""
                    }

                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: page.connectionNames.length > 0
                spacing: 4
                SectionTitle { text: qsTr("Connected Terminals") }
                Repeater {
                    model: page.connectionNames
                    Text {
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        font.family: Theme.fontFamily
                        font.pointSize: Theme.smallPointSize
                        color: Theme.text
                    }
                }
            }
        }
    }
}
