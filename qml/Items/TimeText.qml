import QtQuick 2.15

// A delay in milliseconds shown as days and a clock time: 86400000 as
// "1 day", 120000 as "2:00", 90061000 as "1 day + 01:01:01".
Text {
    id: timeText
    property real milliseconds: 0

    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: Theme.bodyPointSize
    color: Theme.text
    text: format(milliseconds)

    function twoDigits(n) {
        return n < 10 ? "0" + n : String(n)
    }

    function format(ms) {
        var totalSeconds = Math.floor(Math.max(0, ms) / 1000)
        var days = Math.floor(totalSeconds / 86400)
        var hours = Math.floor(totalSeconds % 86400 / 3600)
        var minutes = Math.floor(totalSeconds % 3600 / 60)
        var seconds = totalSeconds % 60

        var result = ""
        if (days > 0)
            result += days + (days === 1 ? " day + " : " days + ")
        if (hours !== 0)
            result += twoDigits(hours) + ":"
        if (hours !== 0 || minutes !== 0)
            result += twoDigits(minutes) + ":"
        if (hours !== 0 || minutes !== 0 || seconds !== 0)
            result += twoDigits(seconds)

        if (result.charAt(0) === "0")
            result = result.substring(1)
        if (result.length === 0)
            return "0"
        if (result.charAt(result.length - 1) === " ")
            result = result.substring(0, result.length - 3)
        return result
    }
}
