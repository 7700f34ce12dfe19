import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Items"

// "Polling Settings": how often scripts and invoices are read while other
// terminals are connected, and how far back each read reaches before the
// last one. Save writes the four values; closing puts the stored ones back.
SettingsDialog {
    id: dialog
    heading: qsTr("Polling Settings")
    standardButtons: Dialog.Save | Dialog.Cancel

    readonly property var handler: Backend.handler

    function reload() {
        if (!handler)
            return
        prescriptionDelay.value = handler.prescriptionPollDelayMillisec
        invoiceDelay.value = handler.invoicePollDelayMillisec
        prescriptionBuffer.value = handler.prescriptionBufferMillisec
        invoiceBuffer.value = handler.invoiceBufferMillisec
    }

    onAboutToShow: reload()
    onClosed: reload()

    // In this order: the delays, then the buffers.
    onAccepted: {
        if (!handler)
            return
        handler.prescriptionPollDelayMillisec = prescriptionDelay.value
        handler.invoicePollDelayMillisec = invoiceDelay.value
        handler.prescriptionBufferMillisec = prescriptionBuffer.value
        handler.invoiceBufferMillisec = invoiceBuffer.value
    }

    Component.onCompleted: {
        var save = standardButton(Dialog.Save)
        if (save)
            save.enabled = Qt.binding(function() { return !!dialog.handler })
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        enabled: !!dialog.handler

        DelaySlider {
            id: prescriptionDelay
            objectName: "prescriptionPollDelaySlider"
            label: qsTr("Prescription Poll Delay")
            from: 60000
            to: 3600000
            stepSize: 5000
        }
        DelaySlider {
            id: invoiceDelay
            objectName: "invoicePollDelaySlider"
            label: qsTr("Invoice Poll Delay")
            from: 60000
            to: 3600000
            stepSize: 5000
        }
        DelaySlider {
            id: prescriptionBuffer
            objectName: "prescriptionBufferSlider"
            label: qsTr("Prescription Buffer")
            from: 0
            to: 28800000
            stepSize: 60000
        }
        DelaySlider {
            id: invoiceBuffer
            objectName: "invoiceBufferSlider"
            label: qsTr("Invoice Buffer")
            from: 0
            to: 28800000
            stepSize: 60000
        }
    }
}
