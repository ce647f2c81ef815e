import QtQuick
import OrvoKeyboardHelper.Overlay

// The active pill: black, rounded, as wide as its phase needs, with the content of its phase. The width
// and the starting pill's smaller scale move as the view model's geometry animation says; a change of the
// content's identity replaces the content, the old one fading out without taking clicks while the new one
// fades in, as its content animation says.
Item {
    id: pill
    objectName: "pill"

    // The pill's size as laid out, and the scale it is drawn at (the starting pill looks 62 by 26). They
    // move as the geometry animation says while the pill stays on screen, and jump when it appears or
    // goes (the resting handle or a popup stands in its place meanwhile).
    property real targetWidth: 40
    property real xScale: 1
    property real yScale: 1
    // The starting pill's light, which fades in and out with the pill's geometry.
    property bool glowShown: false
    property bool instant: true
    property bool wasActive: false
    readonly property bool starting: overlay.phase === 3
    readonly property bool settling: widthMotion.running || xScaleMotion.running || yScaleMotion.running
                                     || glowMotion.running || movingContents > 0
    // Contents fading in or out.
    property int movingContents: 0
    // What shows now: its identity, and for the processing content also its phase, which rebuilds it.
    property string shownKey: ""
    property Item content: null

    width: targetWidth
    height: 34
    Behavior on width {
        enabled: !pill.instant && overlay.geometryAnimation.animates
        OverlayMotion { id: widthMotion; motion: overlay.geometryAnimation }
    }
    Behavior on xScale {
        enabled: !pill.instant && overlay.geometryAnimation.animates
        OverlayMotion { id: xScaleMotion; motion: overlay.geometryAnimation }
    }
    Behavior on yScale {
        enabled: !pill.instant && overlay.geometryAnimation.animates
        OverlayMotion { id: yScaleMotion; motion: overlay.geometryAnimation }
    }

    function followGeometry() {
        const active = overlay.phase > 1
        const starts = overlay.phase === 3
        instant = !active || !wasActive
        targetWidth = overlay.containerWidth
        xScale = starts ? 0.886 : 1
        yScale = starts ? 0.765 : 1
        glowShown = starts
        instant = false
        wasActive = active
    }

    function contentKey() {
        const identity = overlay.contentIdentity
        return identity === "processing" ? identity + overlay.phase : identity
    }
    // The content of the identity shown now, made when the identity changes; within the processing
    // identity a new phase rebuilds it at once.
    function showContent() {
        const key = contentKey()
        if (key === shownKey)
            return
        const sameIdentity = content !== null && content.identity === overlay.contentIdentity
        const motion = sameIdentity ? overlay.motions.none : overlay.contentAnimation
        if (content)
            content.leave(motion)
        const component = contents[overlay.contentIdentity]
        content = component ? component.createObject(contentLayer, {"entrance": motion}) : null
        shownKey = key
    }
    readonly property var contents: ({
        "hover": grayDots,
        "pushToTalk": pushToTalk,
        "handsFree": handsFree,
        "processing": processing
    })

    Component.onCompleted: {
        followGeometry()
        showContent()
    }
    Connections {
        target: overlay
        function onChanged() {
            pill.followGeometry()
            pill.showContent()
        }
    }

    // Drawn at its scale about its centre. The background is drawn at the scaled size rather than
    // transformed, which the software renderer draws without seams between its rounded ends and middle.
    Rectangle {
        id: background
        anchors.centerIn: parent
        width: pill.width * pill.xScale
        height: pill.height * pill.yScale
        radius: 16 * Math.min(pill.xScale, pill.yScale)
        color: "black"
        border.color: Qt.rgba(1, 1, 1, 0.32)
    }

    Item {
        id: clipped
        anchors.fill: background
        clip: true

        Item {
            id: scaled
            width: pill.width
            height: pill.height
            anchors.centerIn: parent
            transform: Scale {
                origin.x: scaled.width / 2
                origin.y: scaled.height / 2
                xScale: pill.xScale
                yScale: pill.yScale
            }

            // The starting pill's light, sweeping across it from its left to past its right, again and again.
            OverlayGlow {
                id: glow
                objectName: "shimmerGlow"
                readonly property real startOffset: -(pill.targetWidth + diameter) / 2
                readonly property real endOffset: pill.targetWidth / 2 + 1.5 * diameter
                property real offset: startOffset
                diameter: 27
                color: Qt.rgba(0.949, 0.945, 0.941, 0.25)
                blurRadius: 10
                width: implicitWidth
                height: implicitHeight
                // Clipped to the pill's rounded shape, not only to its box.
                shapeRect: Qt.rect(-x, -y, scaled.width, scaled.height)
                shapeRadius: 16
                x: pill.width / 2 + offset - width / 2
                anchors.verticalCenter: parent.verticalCenter
                opacity: pill.glowShown ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: !pill.instant && overlay.geometryAnimation.animates
                    OverlayMotion { id: glowMotion; motion: overlay.geometryAnimation }
                }
                NumberAnimation on offset {
                    id: sweep
                    running: false
                    from: glow.startOffset
                    to: glow.endOffset
                    duration: overlay.motions.glowSweep.duration
                    easing: overlay.motions.glowSweep.easing
                    loops: Animation.Infinite
                }
                // Started again from the left each time the pill starts, once its starting width is drawn.
                function restart() {
                    if (!pill.starting)
                        return
                    sweep.stop()
                    offset = startOffset
                    sweep.start()
                }
                onVisibleChanged: if (!visible) sweep.stop()
                Component.onCompleted: restart()
                Connections {
                    target: pill
                    function onStartingChanged() { Qt.callLater(glow.restart) }
                }
            }

            Item {
                id: contentLayer
                anchors.fill: parent
            }
        }
    }

    // Each content fades in when made and out when replaced; while it leaves it keeps what it showed and
    // takes no clicks, then it goes.
    component PillContent: Item {
        id: pillContent
        required property var entrance
        property string identity
        objectName: "pillContent-" + identity
        anchors.fill: parent
        opacity: 0
        signal frozen()
        Component.onCompleted: {
            if (entrance.animates) {
                pill.movingContents += 1
                arrival.start()
            } else {
                opacity = 1
            }
        }
        OverlayMotion {
            id: arrival
            target: pillContent
            property: "opacity"
            to: 1
            motion: pillContent.entrance
            onFinished: pill.movingContents -= 1
        }
        function leave(motion) {
            objectName = "leavingPillContent"
            enabled = false
            frozen()
            if (arrival.running) {
                arrival.stop()
                pill.movingContents -= 1
            }
            if (!motion.animates) {
                visible = false
                destroy()
                return
            }
            pill.movingContents += 1
            departure.motion = motion
            departure.start()
        }
        OverlayMotion {
            id: departure
            target: pillContent
            property: "opacity"
            to: 0
            motion: pillContent.entrance
            onFinished: {
                pill.movingContents -= 1
                pillContent.destroy()
            }
        }
    }

    // Hover: ten gray dots; the whole area sends the hands-free key.
    Component {
        id: grayDots
        PillContent {
            identity: "hover"
            Item {
                objectName: "grayDots"
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                anchors.topMargin: 4
                anchors.bottomMargin: 4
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
        }
    }

    Component {
        id: pushToTalk
        PillContent {
            identity: "pushToTalk"
            Loader {
                anchors.centerIn: parent
                sourceComponent: levelBars
            }
        }
    }

    // Hands-free: cancel, the time display, the level bars and finish; the buttons and the time display
    // collapse in and out as the controls' animation says.
    Component {
        id: handsFree
        PillContent {
            id: handsFreeContent
            identity: "handsFree"
            property bool cancelShown: overlay.showsHandsFreeCancel
            property bool cancelDisabled: overlay.phase === 7
            property bool timeShown: overlay.showsRecordingTimeIndicator
            property bool finishShown: overlay.showsFinishButton
            property string timeText: overlay.timeText
            property bool timeIsRemaining: overlay.timeIsRemaining
            onFrozen: {
                cancelShown = cancelShown
                cancelDisabled = cancelDisabled
                timeShown = timeShown
                finishShown = finishShown
                timeText = timeText
                timeIsRemaining = timeIsRemaining
            }
            Row {
                objectName: "handsFreeControls"
                anchors.centerIn: parent
                OverlayCollapse {
                    objectName: "cancelCollapse"
                    anchors.verticalCenter: parent.verticalCenter
                    present: handsFreeContent.cancelShown
                    trailingSpacing: 4
                    motion: overlay.controlAnimation
                    OverlayActionButton {
                        objectName: "cancelButton"
                        icon: "xmark"
                        disabled: handsFreeContent.cancelDisabled
                        onClicked: overlay.cancelClicked()
                    }
                }
                OverlayCountdownCollapse {
                    objectName: "timeCollapse"
                    anchors.verticalCenter: parent.verticalCenter
                    present: handsFreeContent.timeShown
                    trailingSpacing: 4
                    motion: overlay.controlAnimation
                    Text {
                        text: handsFreeContent.timeText
                        color: handsFreeContent.timeIsRemaining ? "#ff9f0a" : "white"
                        opacity: handsFreeContent.timeIsRemaining ? 0.95 : 0.85
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        // The system face's figures are of one width, so the text keeps still as it counts.
                    }
                }
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: levelBars
                }
                OverlayCollapse {
                    objectName: "finishCollapse"
                    anchors.verticalCenter: parent.verticalCenter
                    present: handsFreeContent.finishShown
                    leadingSpacing: 4
                    motion: overlay.controlAnimation
                    OverlayActionButton {
                        objectName: "finishButton"
                        icon: "checkmark"
                        primary: true
                        onClicked: overlay.finishClicked()
                    }
                }
            }
        }
    }

    // Processing: the optional cancel button beside the progress bar with its shimmering words.
    Component {
        id: processing
        PillContent {
            id: processingContent
            identity: "processing"
            property bool cancelShown: overlay.showsProcessingCancel
            property string text: overlay.processingText
            onFrozen: {
                cancelShown = cancelShown
                text = text
            }
            Row {
                objectName: "processing"
                anchors.fill: parent
                anchors.margins: 4
                OverlayCollapse {
                    id: processingCancel
                    objectName: "processingCancelCollapse"
                    anchors.verticalCenter: parent.verticalCenter
                    present: processingContent.cancelShown
                    trailingSpacing: 4
                    motion: overlay.motions.processingCancel
                    OverlayActionButton {
                        objectName: "processingCancelButton"
                        icon: "xmark"
                        onClicked: overlay.cancelClicked()
                        Accessible.name: overlay.text("common.cancel")
                    }
                }
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - processingCancel.width
                    height: 26
                    Rectangle {
                        id: progressFill
                        height: parent.height
                        radius: 12
                        color: Qt.rgba(1, 1, 1, 0.25)
                        width: parent.width * progress
                        property real progress: overlay.processingProgress()
                        FrameAnimation {
                            running: !overlay.reduceMotion
                            onTriggered: progressFill.progress = overlay.processingProgress()
                        }
                    }
                    ShimmerText {
                        objectName: "shimmerText"
                        anchors.fill: parent
                        text: processingContent.text
                    }
                }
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
