import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The player of one record's recording: the play and pause button, the scrubber and the time label, and
// the failure under them. The time follows every frame while this recording plays. Every state comes
// from `control` (a HistoryAudioPlaybackControl).
Rectangle {
    id: root
    objectName: "historyAudioPlaybackControl"
    required property var control
    // The time of the current frame.
    property real shownTime: 0

    function refresh() { shownTime = control.displayTime() }

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b, 0.08)

    Component.onCompleted: refresh()
    Connections {
        target: root.control
        function onChanged() { root.refresh() }
    }
    FrameAnimation {
        running: root.control.isPlaying
        onTriggered: root.refresh()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            AbstractButton {
                id: playButton
                objectName: "playbackButton"
                implicitWidth: 44
                implicitHeight: 44
                enabled: !root.control.isLoading
                Accessible.name: root.control.playButtonName
                onClicked: root.control.togglePlayback()
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 36
                        height: 36
                        radius: 18
                        color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.1)
                    }
                    HistoryProgress {
                        objectName: "playbackProgress"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: root.control.isLoading
                    }
                    Symbol {
                        objectName: "playbackSymbol"
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        visible: !root.control.isLoading
                        name: root.control.isPlaying ? "pause.fill" : "play.fill"
                        color: Tokens.textPrimary
                    }
                }
            }

            // The scrubber: one accessible slider, seeking once on release.
            Item {
                id: scrubber
                objectName: "playbackScrubber"
                Layout.fillWidth: true
                implicitHeight: 24
                readonly property real upperBound: root.control.sliderUpperBound
                readonly property real value: root.control.revision, root.control.sliderValue(root.shownTime)
                readonly property real fraction: upperBound > 0
                    ? Math.min(Math.max(value, 0), upperBound) / upperBound : 0
                readonly property real trackWidth: Math.max(1, width)
                readonly property bool isEditing: pointer.pressed
                enabled: root.control.scrubberEnabled
                opacity: enabled ? 1 : 0.45

                Accessible.role: Accessible.Slider
                Accessible.name: root.control.scrubberName
                Accessible.description: root.control.revision, root.control.accessibilityValue(root.shownTime)
                Accessible.onIncreaseAction: root.control.adjust(true, root.shownTime)
                Accessible.onDecreaseAction: root.control.adjust(false, root.shownTime)

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: scrubber.trackWidth
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b, 0.18)
                }
                Rectangle {
                    objectName: "playbackPlayed"
                    anchors.verticalCenter: parent.verticalCenter
                    width: scrubber.trackWidth * scrubber.fraction
                    height: 3
                    radius: 1.5
                    color: Tokens.textPrimary
                }
                Rectangle {
                    objectName: "playbackKnob"
                    readonly property real size: scrubber.isEditing ? 14 : 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: size
                    height: size
                    radius: size / 2
                    x: Math.min(Math.max(scrubber.trackWidth * scrubber.fraction - size / 2, 0),
                                scrubber.trackWidth - size)
                    color: Tokens.textPrimary
                }
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    preventStealing: true
                    onPressed: mouse => {
                        root.control.handleScrubbingChanged(true)
                        root.control.setSliderValue(scrubber.valueAt(mouse.x))
                    }
                    onPositionChanged: mouse => root.control.setSliderValue(scrubber.valueAt(mouse.x))
                    onReleased: mouse => {
                        root.control.setSliderValue(scrubber.valueAt(mouse.x))
                        root.control.handleScrubbingChanged(false)
                    }
                }
                function valueAt(x) {
                    return upperBound > 0 ? upperBound * Math.min(Math.max(x / trackWidth, 0), 1) : 0
                }
            }

            Text {
                objectName: "playbackTime"
                Layout.minimumWidth: 72
                horizontalAlignment: Text.AlignRight
                text: root.control.revision, root.control.timeDisplay(root.shownTime)
                font.pixelSize: 12
                color: Tokens.textSecondary
            }
        }

        Text {
            objectName: "playbackError"
            visible: root.control.errorMessage.length > 0
            text: root.control.errorMessage
            font.pixelSize: 12
            color: Tokens.statusWarning
        }
    }
}
