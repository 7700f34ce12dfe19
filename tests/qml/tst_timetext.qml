import QtQuick 2.15
import QtTest 1.15
import "qrc:/Items"

TestCase {
    name: "TimeText"

    Component {
        id: timeTextComponent
        TimeText {}
    }

    function test_format_data() {
        return [
            { tag: "zero", ms: 0, text: "0" },
            { tag: "below one second", ms: 999, text: "0" },
            { tag: "one second", ms: 1000, text: "1" },
            { tag: "seconds only", ms: 59000, text: "59" },
            { tag: "one minute", ms: 60000, text: "1:00" },
            { tag: "two minutes", ms: 120000, text: "2:00" },
            { tag: "ten minutes", ms: 600000, text: "10:00" },
            { tag: "slider step", ms: 65000, text: "1:05" },
            { tag: "one hour", ms: 3600000, text: "1:00:00" },
            { tag: "hour minute second", ms: 3661000, text: "1:01:01" },
            { tag: "ten hours", ms: 36000000, text: "10:00:00" },
            { tag: "buffer maximum", ms: 28800000, text: "8:00:00" },
            { tag: "one day", ms: 86400000, text: "1 day" },
            { tag: "two days", ms: 172800000, text: "2 days" },
            { tag: "day and seconds", ms: 86405000, text: "1 day + 05" },
            { tag: "day and minutes", ms: 86460000, text: "1 day + 01:00" },
            { tag: "day and time", ms: 90061000, text: "1 day + 01:01:01" },
            { tag: "days and hours", ms: 183600000, text: "2 days + 03:00:00" },
            { tag: "milliseconds dropped", ms: 120999, text: "2:00" }
        ]
    }

    function test_format(data) {
        var item = createTemporaryObject(timeTextComponent, this, { milliseconds: data.ms })
        verify(item)
        compare(item.text, data.text)
    }

    function test_followsValue() {
        var item = createTemporaryObject(timeTextComponent, this, { milliseconds: 60000 })
        compare(item.text, "1:00")
        item.milliseconds = 3600000
        compare(item.text, "1:00:00")
        compare(item.textFormat, Text.PlainText)
    }
}
