import QtQuick
import QtQuick.Layouts

// A one-card summary of the live transcript, limited to `maxLines` lines. `model` is a
// TranscriptionDisplayViewModel.
Rectangle {
    id: root

    required property QtObject model
    property int maxLines: 3
    property color cardBackground: palette.base

    color: cardBackground
    radius: 8
    implicitHeight: row.implicitHeight + 16
    implicitWidth: row.implicitWidth + 16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        Text {
            visible: root.model.showsPlaceholder
            text: root.model.compactPlaceholder()
            font.italic: true
            font.pointSize: 9
            color: palette.placeholderText
            opacity: 0.6
        }
        Text {
            visible: !root.model.showsPlaceholder
            Layout.fillWidth: true
            text: root.model.text
            textFormat: Text.PlainText
            color: palette.text
            wrapMode: Text.Wrap
            maximumLineCount: root.maxLines
            elide: Text.ElideRight
        }
        BlinkingCursor {
            visible: root.model.showsCursor
            Layout.alignment: Qt.AlignTop
        }
        Item { Layout.fillWidth: root.model.showsPlaceholder }
    }
}
