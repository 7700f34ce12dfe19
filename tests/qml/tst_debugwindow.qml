import QtQuick 2.15
import QtTest 1.15
import "qrc:/"

TestCase {
    name: "DebugWindow"

    // Stands in for the Logger: its one signal.
    Component {
        id: loggerComponent
        QtObject {
            signal newMessageLogged(string message)
        }
    }

    Component {
        id: debugWindowComponent
        DebugWindow {}
    }

    function logText(window) {
        for (var i = 0; i < window.contentItem.children.length; ++i) {
            var found = findLog(window.contentItem.children[i])
            if (found)
                return found.text
        }
        return null
    }

    function findLog(item) {
        if (item.objectName === "debugLog")
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findLog(item.children[i])
            if (found)
                return found
        }
        return null
    }

    function test_followsTheLogOnlyWhileShown() {
        var logger = createTemporaryObject(loggerComponent, this)
        var window = createTemporaryObject(debugWindowComponent, this, { logger: logger })
        compare(window.title, "Tavrin EX Debug")
        compare(window.visible, false)

        logger.newMessageLogged("12.12.2026 10::00::00 (1) before\n")
        compare(logText(window), "")

        window.show()
        logger.newMessageLogged("12.12.2026 10::00::01 (1) first\n")
        logger.newMessageLogged("12.12.2026 10::00::02 (1) <b>second</b>\n")
        compare(logText(window), "12.12.2026 10::00::01 (1) first\n12.12.2026 10::00::02 (1) <b>second</b>")

        window.close()
        compare(window.visible, false)
        compare(logText(window), "")

        logger.newMessageLogged("12.12.2026 10::00::03 (1) while hidden\n")
        window.show()
        compare(logText(window), "")
        window.hide()
    }

    function test_withoutLogger() {
        var window = createTemporaryObject(debugWindowComponent, this, { logger: null })
        window.show()
        compare(logText(window), "")
        window.hide()
    }
}
