import QtQuick
import CommonUI

// The card of the current popup, exactly as large as its click region.
Rectangle {
    id: card
    objectName: "popup"

    readonly property string kind: overlay.popupKind
    readonly property bool recovery: kind === "clipboardPrompt" || kind === "voiceCommandResult"

    width: overlay.popupWidth
    height: overlay.popupHeight
    radius: kind === "voiceCommandResult" ? 14 : 12
    color: Qt.rgba(0, 0, 0, kind === "voiceCommandResult" ? 0.82 : 0.85)
    border.color: Qt.rgba(1, 1, 1, kind === "voiceCommandResult" ? 0.14 : 0.1)
    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

    // Hint: title and an optional description, centred.
    Column {
        visible: card.kind === "hint"
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 5
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: overlay.popupTitle
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            visible: text !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: overlay.popupDescription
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
            text: overlay.popupTitle
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }
        Text {
            visible: text !== ""
            width: parent.width
            text: overlay.popupDescription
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
                model: overlay.alertButtons
                Rectangle {
                    required property var modelData
                    required property int index
                    height: 28
                    width: label.implicitWidth + 16
                    radius: 6
                    color: modelData.primary ? Qt.rgba(1, 1, 1, hover.hovered ? 0.16 : 0.12) : "transparent"
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: modelData.title
                        color: "white"
                        opacity: modelData.primary || hover.hovered ? 1 : 0.6
                        font.pixelSize: 12
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: overlay.alertButtonClicked(index) }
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
            height: overlay.errorTitleHeight
            spacing: 12
            Text {
                width: parent.width - 36
                text: overlay.popupTitle
                color: "white"
                opacity: 0.94
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            OverlayCloseButton { objectName: "errorClose"; onClicked: overlay.dismissClicked() }
        }
        // The measured height spaces the lines 2 apart; the text's own fixed line height adds 2 below the
        // last line too, so it must not be clipped to the measured height.
        Item {
            visible: overlay.popupDescription !== ""
            width: parent.width
            height: overlay.errorDescriptionHeight
            Text {
                width: parent.width
                text: overlay.popupDescription
                color: "white"
                opacity: 0.78
                font.pixelSize: 14
                lineHeightMode: Text.FixedHeight
                lineHeight: fontMetrics.lineSpacing + 2
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                FontMetrics { id: fontMetrics; font.pixelSize: 14 }
            }
        }
        Item {
            width: parent.width
            height: 34
            OverlayCardButton {
                objectName: "errorAction"
                anchors.right: parent.right
                icon: overlay.errorAction === 2 ? "" : "arrow.clockwise"
                title: overlay.text(overlay.errorAction === 0 ? "error.popup.retry"
                                    : overlay.errorAction === 1 ? "keyboard.orvoEcho.recordAgain" : "common.dismiss")
                onClicked: overlay.errorAction === 2 ? overlay.dismissClicked() : overlay.retryClicked()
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
                        visible: overlay.recoveryCopied
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        name: "checkmark.circle.fill"
                    }
                    Text {
                        text: overlay.popupTitle
                        color: "white"
                        opacity: 0.94
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    visible: card.kind === "voiceCommandResult"
                    text: overlay.popupDescription
                    color: "white"
                    opacity: 0.55
                    font.pixelSize: 12
                }
            }
            OverlayCloseButton { objectName: "recoveryClose"; onClicked: overlay.dismissClicked() }
        }
        Text {
            visible: card.kind === "clipboardPrompt" && overlay.transcribedText !== ""
            width: 328
            height: overlay.quotationHeight
            text: "\u201C" + overlay.transcribedText + "\u201D"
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
            height: overlay.resultBoxHeight + 20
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
                    text: overlay.transcribedText
                    color: "white"
                    opacity: 0.88
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }
        }
        Item {
            visible: !overlay.recoveryCopied
            width: parent.width
            height: 34
            Loader {
                anchors.right: parent.right
                active: card.recovery && !overlay.recoveryCopied
                sourceComponent: ClipboardCopyButton {}
            }
        }
    }
}
