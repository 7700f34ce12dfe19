import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A labelled slider over a span of milliseconds, its value shown as a time.
ColumnLayout {
    id: row

    property alias label: label.text
    property alias from: slider.from
    property alias to: slider.to
    property alias stepSize: slider.stepSize
    property alias value: slider.value

    Layout.fillWidth: true
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        FormLabel {
            id: label
            Layout.fillWidth: true
        }
        TimeText {
            objectName: "timeText"
            milliseconds: slider.value
            font.weight: Font.DemiBold
        }
    }
    Slider {
        id: slider
        Layout.fillWidth: true
        snapMode: Slider.SnapAlways
        Accessible.name: label.text
    }
}
