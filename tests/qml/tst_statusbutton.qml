import QtQuick 2.15
import QtTest 1.15
import "qrc:/Items"

TestCase {
    name: "StatusButton"
    when: windowShown
    width: 400
    height: 200
    visible: true

    // Stands in for an integration: the two flags the button reads.
    Component {
        id: integrationComponent
        QtObject {
            property bool enabled: false
            property bool active: false
        }
    }

    Component {
        id: buttonComponent
        StatusButton { text: "Corum Clear"; width: 240; height: 48 }
    }

    SignalSpy { id: clickSpy; signalName: "clicked" }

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

    function makeButton(flags) {
        var integration = flags ? createTemporaryObject(integrationComponent, this, flags) : null
        var button = createTemporaryObject(buttonComponent, this, { integration: integration })
        verify(button)
        return button
    }

    function test_states_data() {
        return [
            { tag: "integration not built", flags: null, state: "disabled", colour: "#7b7e7e", mark: false, clickable: false },
            { tag: "disabled", flags: { enabled: false, active: false }, state: "disabled", colour: "#7b7e7e", mark: false, clickable: true },
            { tag: "disabled wins over active", flags: { enabled: false, active: true }, state: "disabled", colour: "#7b7e7e", mark: false, clickable: true },
            { tag: "enabled, failing", flags: { enabled: true, active: false }, state: "inactive", colour: "#e04f39", mark: true, clickable: true },
            { tag: "enabled, active", flags: { enabled: true, active: true }, state: "active", colour: "#00ad50", mark: true, clickable: true }
        ]
    }

    function test_states(data) {
        var button = makeButton(data.flags)
        compare(button.status, data.state)
        compare(String(button.statusColour), data.colour)
        compare(String(findChildNamed(button, "statusLabel").color), data.colour)
        var mark = findChildNamed(button, "statusMark")
        compare(mark.visible, data.mark)
        if (data.mark)
            compare(findChildNamed(mark, "statusGlyph").text, data.state === "active" ? "\u2713" : "\u2715")
        compare(button.enabled, data.clickable)

        clickSpy.clear()
        clickSpy.target = button
        mouseClick(button)
        compare(clickSpy.count, data.clickable ? 1 : 0)
    }

    function test_followsIntegration() {
        var integration = createTemporaryObject(integrationComponent, this)
        var button = createTemporaryObject(buttonComponent, this, { integration: integration })
        compare(button.status, "disabled")
        integration.enabled = true
        compare(button.status, "inactive")
        integration.active = true
        compare(button.status, "active")
        integration.enabled = false
        compare(button.status, "disabled")
        compare(findChildNamed(button, "statusMark").visible, false)
    }

    function test_keyboard() {
        var button = makeButton({ enabled: true, active: true })
        clickSpy.clear()
        clickSpy.target = button
        button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(clickSpy.count, 1)
    }

    function test_nameIsPlainText() {
        var button = makeButton({ enabled: true, active: false })
        button.text = "<b>peer</b>"
        var label = findChildNamed(button, "statusLabel")
        compare(label.textFormat, Text.PlainText)
        compare(label.text, "<b>peer</b>")
    }
}
