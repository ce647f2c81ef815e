import QtQuick

// The active pill: black, rounded, as wide as its phase needs, with the content of its phase.
Rectangle {
    id: pill
    objectName: "pill"

    readonly property int phase: overlay.phase
    readonly property string identity: overlay.contentIdentity

    width: overlay.containerWidth
    height: 34
    radius: 16
    color: "black"
    border.color: Qt.rgba(1, 1, 1, 0.32)
    clip: true
    transform: Scale {
        origin.x: pill.width / 2
        origin.y: pill.height / 2
        xScale: pill.phase === 3 ? 0.886 : 1
        yScale: pill.phase === 3 ? 0.765 : 1
    }
    Behavior on width {
        enabled: overlay.animatesChanges && !overlay.reduceMotion
        NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
    }

    // The starting glow sweeping across the pill.
    Rectangle {
        id: glow
        visible: pill.phase === 3
        width: 27
        height: 27
        radius: 13.5
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(0.949, 0.945, 0.941, 0.25)
        x: pill.width / 2 - width / 2
        NumberAnimation on x {
            running: glow.visible && !overlay.reduceMotion
            loops: Animation.Infinite
            from: -27 - 27 / 2
            to: pill.width + 27
            duration: 500
            easing.type: Easing.InOutQuad
        }
    }

    // Hover: ten gray dots; the whole area sends the hands-free key.
    Item {
        objectName: "grayDots"
        visible: pill.identity === "hover"
        anchors.fill: parent
        anchors.margins: 6
        Row {
            anchors.centerIn: parent
            spacing: 2
            Repeater {
                model: 10
                Rectangle { width: 2; height: 2; radius: 1; color: Qt.rgba(0.502, 0.502, 0.502, 1) }
            }
        }
        TapHandler { onTapped: overlay.handsFreeTapped() }
    }

    Loader {
        active: pill.identity === "pushToTalk"
        anchors.centerIn: parent
        sourceComponent: levelBars
    }

    Row {
        objectName: "handsFreeControls"
        visible: pill.identity === "handsFree"
        anchors.centerIn: parent
        spacing: 4
        OverlayActionButton {
            objectName: "cancelButton"
            icon: "xmark"
            disabled: pill.phase === 7
            onClicked: overlay.cancelClicked()
        }
        Text {
            visible: overlay.showsRecordingTimeIndicator
            anchors.verticalCenter: parent.verticalCenter
            width: 90 - 8
            text: overlay.timeText
            color: overlay.timeIsRemaining ? "#ff9f0a" : "white"
            opacity: overlay.timeIsRemaining ? 0.95 : 0.85
            font.pixelSize: 12
            font.weight: Font.Medium
            // The system face's figures are of one width, so the text keeps still as it counts; the
            // desktop's monospaced face is too wide for the display's 82 points.
            clip: true
        }
        Loader {
            active: pill.identity === "handsFree"
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: levelBars
        }
        OverlayActionButton {
            objectName: "finishButton"
            visible: pill.phase === 6 || pill.phase === 8
            icon: "checkmark"
            primary: true
            onClicked: overlay.finishClicked()
        }
    }

    Row {
        objectName: "processing"
        visible: pill.identity === "processing"
        anchors.fill: parent
        anchors.margins: 4
        spacing: 4
        OverlayActionButton {
            objectName: "processingCancelButton"
            visible: overlay.showsProcessingCancel
            anchors.verticalCenter: parent.verticalCenter
            icon: "xmark"
            onClicked: overlay.cancelClicked()
            Accessible.name: overlay.text("common.cancel")
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (overlay.showsProcessingCancel ? 28 : 0)
            height: 26
            Rectangle {
                id: progressFill
                height: parent.height
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.25)
                width: parent.width * progress
                property real progress: overlay.processingProgress()
                FrameAnimation {
                    running: pill.identity === "processing" && !overlay.reduceMotion
                    onTriggered: progressFill.progress = overlay.processingProgress()
                }
            }
            Loader {
                anchors.fill: parent
                active: pill.identity === "processing"
                sourceComponent: ShimmerText { text: overlay.processingText }
            }
        }
    }

    Component {
        id: levelBars
        Loader {
            Component.onCompleted: setSource("qrc:/TessimarCore/WaveformView.qml", {
                model: overlay.waveform, barWidth: 4, barSpacing: 2, minBarHeight: 2, maxBarHeight: 18,
                color: "white"
            })
        }
    }
}
