import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The frame every settings dialog shares: a modal dialog centred on the
// window with a title, an optional round status icon and the busy overlay.
// Work that blocks the GUI thread goes through runBusy(), so the busy
// indicator is on screen before the window stops answering; a dialog whose
// work runs off that thread (a partner's connection test) binds busy to it.
Dialog {
    id: dialog

    property string heading: ""
    property bool showStatus: false
    property bool status: false
    property bool busy: false

    default property alias content: body.data

    modal: true
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, parent ? parent.width - 40 : 520)
    // A long message (a driver's error) must not push the buttons off the
    // window: the dialog stays inside it and its body scrolls.
    height: parent ? Math.min(implicitHeight, parent.height - 24) : implicitHeight
    padding: 20
    topPadding: 8
    closePolicy: busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)

    function runBusy(work) {
        busy = true
        pending = work
        busyDelay.restart()
    }
    property var pending: null

    Timer {
        id: busyDelay
        // Long enough for the indicator's first frame to reach the screen.
        interval: 60
        onTriggered: {
            var work = dialog.pending
            dialog.pending = null
            try {
                if (work)
                    work()
            } finally {
                dialog.busy = false
            }
        }
    }

    header: Item {
        implicitHeight: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 12
            SectionTitle {
                text: dialog.heading
                Layout.fillWidth: true
            }
            RoundStatusIcon {
                visible: dialog.showStatus
                status: dialog.status
            }
        }
    }

    contentItem: Item {
        id: frame
        implicitWidth: body.implicitWidth
        // Copied, not bound: a wrapping text in the body changes its height
        // while the body is being laid out, which a binding reports as a loop.
        implicitHeight: 0
        Flickable {
            id: scroller
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: body.height
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: ScrollBar {
                policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            ColumnLayout {
                id: body
                width: dialog.availableWidth
                spacing: 12
                enabled: !dialog.busy
                onImplicitHeightChanged: frame.implicitHeight = implicitHeight
                Component.onCompleted: frame.implicitHeight = implicitHeight
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: dialog.busy
            color: "#CCFFFFFF"
            WindowBusyIndicator {
                anchors.centerIn: parent
                busy: dialog.busy
            }
        }
    }
}
