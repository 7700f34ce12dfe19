import QtQuick 2.15
import QtQuick.Controls 2.15

// A switch bound to one bool property of an integration ("enabled",
// "prescriptionsEnabled", ...): it shows the property and writes it at once
// when the user turns it, without an Apply.
Switch {
    property var target: null
    property string flag: ""

    checked: !!target && !!target[flag]
    onToggled: {
        if (target && target[flag] !== checked)
            target[flag] = checked
    }
}
