import QtQuick
import CommonUI

// The card of a popup, exactly as large as its click region. It shows `content` (the view model's popup
// map), which the view keeps current while the card is the shown one. It comes in fading in, and leaves
// fading out while it moves 10 points down, keeping what it showed and taking no clicks.
Rectangle {
    id: card
    objectName: "popup"

    required property var content
    // How the card comes in: the view model's card insertion, or no animation.
    required property var entrance
    readonly property string kind: content.kind
    readonly property bool recovery: kind === "clipboardPrompt" || kind === "voiceCommandResult"
    // Moved down while it leaves.
    property real offset: 0
    signal departed()

    width: content.width
    height: content.height
    x: parent ? (parent.width - width) / 2 : 0
    y: (parent ? parent.height - height : 0) + offset
    radius: kind === "voiceCommandResult" ? 14 : 12
    color: Qt.rgba(0, 0, 0, kind === "voiceCommandResult" ? 0.82 : 0.85)
    border.color: Qt.rgba(1, 1, 1, kind === "voiceCommandResult" ? 0.14 : 0.1)
    opacity: 0

    Component.onCompleted: {
        if (entrance.animates) {
            arrival.start()
        } else {
            opacity = 1
        }
    }
    OverlayMotion {
        id: arrival
        target: card
        property: "opacity"
        from: 0
        to: 1
        motion: card.entrance
    }
    // Leaves with `motion` (the view model's card removal), or at once when it does not animate.
    function leave(motion) {
        objectName = "leavingPopup"
        enabled = false
        arrival.stop()
        if (!motion.animates) {
            visible = false
            departed()
            destroy()
            return
        }
        departure.motion = motion
        departure.start()
    }
    ParallelAnimation {
        id: departure
        property var motion: card.entrance
        OverlayMotion { target: card; property: "opacity"; to: 0; motion: departure.motion }
        OverlayMotion { target: card; property: "offset"; to: 10; motion: departure.motion }
        onFinished: {
            card.departed()
            card.destroy()
        }
    }

    // Hint: title and an optional description, centred.
    Column {
        visible: card.kind === "hint"
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 5
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.content.title
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            visible: text !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.content.description
            color: "white"
            opacity: 0.76
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    // Alert: title, description and its buttons.
    Column {
        visible: card.kind === "alert"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8
        Text {
            width: parent.width
            text: card.content.title
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }
        Text {
            visible: text !== ""
            width: parent.width
            text: card.content.description
            color: "white"
            opacity: 0.8
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            topPadding: 4
            Repeater {
                model: card.content.alertButtons
                AlertActionButton {
                    required property var modelData
                    required property int index
                    title: modelData.title
                    primary: modelData.primary
                    onClicked: overlay.alertButtonClicked(index)
                }
            }
        }
    }

    // Error prompt: title beside the close button, description, one action at the trailing edge.
    Column {
        visible: card.kind === "error"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8
        Row {
            width: parent.width
            height: card.content.errorTitleHeight
            spacing: 12
            Text {
                width: parent.width - 36
                text: card.content.title
                color: "white"
                opacity: 0.94
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            OverlayCloseButton { objectName: "errorClose"; onClicked: overlay.dismissClicked() }
        }
        // The measured height spaces the lines 2 apart; the text's own fixed line height adds 2 below the
        // last line too, so it must not be clipped to the measured height.
        Item {
            visible: card.content.description !== ""
            width: parent.width
            height: card.content.errorDescriptionHeight
            Text {
                width: parent.width
                text: card.content.description
                color: "white"
                opacity: 0.78
                font.pixelSize: 14
                lineHeightMode: Text.FixedHeight
                lineHeight: fontMetrics.lineSpacing + 2
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                // Read whole by a screen reader, also where the card cuts it short.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                FontMetrics { id: fontMetrics; font.pixelSize: 14 }
            }
        }
        Item {
            width: parent.width
            height: 34
            OverlayCardButton {
                objectName: "errorAction"
                anchors.right: parent.right
                icon: card.content.errorAction === 2 ? "" : "arrow.clockwise"
                title: overlay.text(card.content.errorAction === 0 ? "error.popup.retry"
                                    : card.content.errorAction === 1 ? "keyboard.orvoEcho.recordAgain" : "common.dismiss")
                onClicked: card.content.errorAction === 2 ? overlay.dismissClicked() : overlay.retryClicked()
            }
        }
    }

    // Clipboard prompt and voice-edit result.
    Column {
        visible: card.recovery
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: card.kind === "clipboardPrompt" ? 9 : 10
        Row {
            width: parent.width
            height: 24
            spacing: 12
            Column {
                width: parent.width - 36
                spacing: 3
                Row {
                    spacing: 6
                    Symbol {
                        visible: card.content.recoveryCopied
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        name: "checkmark.circle.fill"
                    }
                    Text {
                        text: card.content.title
                        color: "white"
                        opacity: 0.94
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    visible: card.kind === "voiceCommandResult"
                    text: card.content.description
                    color: "white"
                    opacity: 0.55
                    font.pixelSize: 12
                }
            }
            OverlayCloseButton { objectName: "recoveryClose"; onClicked: overlay.dismissClicked() }
        }
        Text {
            visible: card.kind === "clipboardPrompt" && card.content.transcribedText !== ""
            width: 328
            height: card.content.quotationHeight
            text: "\u201C" + card.content.transcribedText + "\u201D"
            color: "white"
            opacity: 0.78
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Rectangle {
            visible: card.kind === "voiceCommandResult"
            width: parent.width
            height: card.content.resultBoxHeight + 20
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.08)
            border.color: Qt.rgba(1, 1, 1, 0.12)
            Flickable {
                anchors.fill: parent
                anchors.margins: 10
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                clip: true
                contentHeight: result.implicitHeight
                Text {
                    id: result
                    width: parent.width
                    text: card.content.transcribedText
                    color: "white"
                    opacity: 0.88
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }
        }
        // The dictation could not be kept: the card is the only place its text is.
        Text {
            objectName: "notSavedNote"
            visible: card.recovery && card.content.notSavedNote !== ""
            width: parent.width
            height: card.content.notSavedNoteHeight
            text: card.content.notSavedNote
            color: "white"
            opacity: 0.78
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            visible: !card.content.recoveryCopied
            width: parent.width
            height: 34
            Loader {
                anchors.right: parent.right
                active: card.recovery && !card.content.recoveryCopied
                sourceComponent: ClipboardCopyButton {}
            }
        }
    }
}
