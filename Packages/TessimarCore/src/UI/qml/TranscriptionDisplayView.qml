import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A scrolling card with the live transcript, a blinking cursor while dictation runs and an optional
// word and character count. `model` is a TranscriptionDisplayViewModel.
ColumnLayout {
    id: root

    required property QtObject model
    property color cardBackground: palette.base

    spacing: 8

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.preferredHeight: root.model.maxHeight >= 0 ? Math.min(content.implicitHeight + 32, root.model.maxHeight)
                                                          : content.implicitHeight + 32
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        background: Rectangle { color: root.cardBackground; radius: 10 }
        clip: true

        Row {
            id: content
            x: 16
            y: 16
            width: scroll.availableWidth - 32

            Text {
                visible: root.model.showsPlaceholder
                text: root.model.placeholder
                font.italic: true
                color: palette.placeholderText
                opacity: 0.6
                wrapMode: Text.Wrap
                width: content.width
            }
            Text {
                id: transcript
                visible: !root.model.showsPlaceholder
                text: root.model.text
                textFormat: Text.PlainText
                color: palette.text
                wrapMode: Text.Wrap
                width: content.width - (cursor.visible ? cursor.width : 0)
                opacity: 0
                Component.onCompleted: opacity = 1
                Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InQuad } }
            }
            BlinkingCursor {
                id: cursor
                visible: root.model.showsCursor
                anchors.bottom: transcript.bottom
            }
        }
    }

    Text {
        visible: root.model.showsCountLine
        Layout.alignment: Qt.AlignRight
        text: root.model.countText
        font.pointSize: 9
        color: palette.placeholderText
    }
}
