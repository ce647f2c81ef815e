import QtQuick
import QtQuick.Layouts
import CommonUI

// A card of the settings page: a header with a symbol and a title over a hairline, then the card's rows.
// The border is an item of its own above the rows, drawn after them, so its whole stroke shows along the
// rounded corners.
Item {
    id: root
    required property string icon
    required property string title
    default property alias content: rows.data
    // Beside the title, at the trailing end; the settings page puts nothing there.
    property alias headerTrailing: trailing.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Rectangle {
        objectName: "sectionBackground"
        anchors.fill: parent
        radius: 12
        color: Tokens.cardBackground
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 0

        Item {
            objectName: "sectionHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            implicitWidth: header.implicitWidth + 32

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 8
                Symbol {
                    name: root.icon
                    color: Tokens.textSecondary
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                }
                Text {
                    objectName: "sectionTitle"
                    text: root.title
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                }
                Item { Layout.fillWidth: true }
                RowLayout { id: trailing; spacing: 8 }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Tokens.separator
            }
        }

        ColumnLayout {
            id: rows
            objectName: "sectionRows"
            Layout.fillWidth: true
            spacing: 0
        }
    }

    Rectangle {
        objectName: "sectionBorder"
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Tokens.separator
    }
}
