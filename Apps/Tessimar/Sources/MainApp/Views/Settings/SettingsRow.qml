import QtQuick
import QtQuick.Layouts
import CommonUI

// A row of a settings card: the title, an optional subtitle and footnote on the leading side, the control
// at the trailing end. The footnote goes under the subtitle, or beside it on its line with
// `inlineFootnote`. Every row of the page passes the offset 22, so row titles start where the card's title
// starts.
Item {
    id: root
    required property string title
    property string subtitle: ""
    property bool inlineFootnote: false
    property Component footnote: null
    property real headerIconOffset: 22
    default property alias content: trailing.data

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + headerIconOffset + 32
    implicitHeight: row.implicitHeight + 28

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: root.headerIconOffset + 16
        anchors.rightMargin: 16
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 8

        ColumnLayout {
            objectName: "rowTexts"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 14
                color: Tokens.textPrimary
                wrapMode: Text.WordWrap
            }
            RowLayout {
                visible: root.inlineFootnote && (root.subtitle !== "" || root.footnote !== null)
                spacing: 12
                Text {
                    visible: root.subtitle !== ""
                    Layout.alignment: Qt.AlignBaseline
                    text: root.subtitle
                    font.pixelSize: 12
                    color: Tokens.textSecondary
                }
                Loader {
                    active: root.inlineFootnote && root.footnote !== null
                    Layout.alignment: Qt.AlignBaseline
                    sourceComponent: root.footnote
                }
            }
            Text {
                objectName: "rowSubtitle"
                visible: !root.inlineFootnote && root.subtitle !== ""
                Layout.fillWidth: true
                text: root.subtitle
                font.pixelSize: 12
                color: Tokens.textSecondary
                wrapMode: Text.WordWrap
            }
            Loader {
                active: !root.inlineFootnote && root.footnote !== null
                visible: active
                sourceComponent: root.footnote
            }
        }

        RowLayout {
            id: trailing
            objectName: "rowContent"
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
        }
    }
}
