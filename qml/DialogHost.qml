import QtQuick 2.15

// Opens the dialogs that other parts of the agent add to the "Dialogs"
// folder (one per partner system, polling, analytics, 60-day calculator). A
// dialog is created the first time it is asked for and kept; one that is not
// part of this build is reported, not shown.
Item {
    id: host
    property var dialogs: ({})
    property var known: ({})

    function url(file) {
        return "qrc:/Dialogs/" + file
    }

    function exists(file) {
        if (known[file] === undefined) {
            var component = Qt.createComponent(url(file), Component.PreferSynchronous)
            known[file] = component.status === Component.Ready
        }
        return known[file]
    }

    function open(file) {
        var dialog = dialogs[file]
        if (!dialog) {
            var component = Qt.createComponent(url(file), Component.PreferSynchronous)
            if (component.status !== Component.Ready) {
                console.warn("Dialog not available:", file, component.errorString())
                return
            }
            dialog = component.createObject(host)
            if (!dialog)
                return
            dialogs[file] = dialog
        }
        dialog.open()
    }
}
