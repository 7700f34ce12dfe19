import QtQuick 2.15
import QtTest 1.15
import "qrc:/"

TestCase {
    name: "SixtyDayPanel"
    when: windowShown
    width: 720
    height: 300
    visible: true

    Component {
        id: panelComponent
        SixtyDayPanel { width: 680 }
    }

    SignalSpy { id: requestSpy; signalName: "calculateRequested" }

    function findChildNamed(item, name) {
        for (var i = 0; i < item.children.length; ++i) {
            var child = item.children[i]
            if (child.objectName === name)
                return child
            var found = findChildNamed(child, name)
            if (found)
                return found
        }
        return null
    }

    // "Calculate Now" can do something only once a source is active and the
    // calculator's dialog exists; until then it is greyed, not dead.
    function test_calculateNow_data() {
        return [
            { tag: "no source, no dialog", ready: false, dialog: false, clickable: false },
            { tag: "source active, no dialog", ready: true, dialog: false, clickable: false },
            { tag: "dialog, no source", ready: false, dialog: true, clickable: false },
            { tag: "source active and dialog", ready: true, dialog: true, clickable: true }
        ]
    }

    function test_calculateNow(data) {
        var panel = createTemporaryObject(panelComponent, this, { ready: data.ready, dialogAvailable: data.dialog })
        verify(panel)
        requestSpy.target = panel
        requestSpy.clear()
        var button = findChildNamed(panel, "calculateNowButton")
        verify(button)
        compare(button.enabled, data.clickable)
        waitForRendering(panel)
        mouseClick(button)
        compare(requestSpy.count, data.clickable ? 1 : 0)
    }
}
