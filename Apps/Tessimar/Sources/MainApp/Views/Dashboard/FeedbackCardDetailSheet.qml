import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The newest dictation's whole text with its details, over the window while the card asks for it.
Popup {
    id: sheet
    objectName: "recordDetailSheet"
    required property var model
    required property var page

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, parent ? parent.width - 64 : 520)
    modal: true
    padding: 24
    background: Rectangle {
        radius: CornerRadius.sheet
        color: Tokens.cardBackground
        border.color: Tokens.separator
    }

    onClosed: sheet.model.closeDetail()
    Connections {
        target: sheet.model
        function onDetailChanged() {
            if (sheet.model.showsDetail)
                sheet.open()
            else
                sheet.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            objectName: "detailTimestamp"
            Layout.fillWidth: true
            text: sheet.model.detail.timestamp || ""
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Tokens.textPrimary
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(280, detailText.implicitHeight)
            TextArea {
                id: detailText
                objectName: "detailText"
                readOnly: true
                selectByMouse: true
                text: sheet.model.detail.text || ""
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 14
                color: Tokens.textPrimary
                padding: 0
                leftPadding: 0
                background: Item {}
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: sheet.model.detail.metadata || []
                RowLayout {
                    required property var modelData
                    // The heading shows the time already.
                    visible: modelData.id !== "timestamp"
                    spacing: 4
                    Symbol {
                        visible: parent.modelData.icon !== ""
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        name: parent.modelData.icon
                        color: Tokens.textSecondary
                    }
                    Text {
                        text: parent.modelData.text
                        font.pixelSize: 12
                        color: Tokens.textSecondary
                    }
                }
            }
        }
        Button {
            objectName: "closeDetailButton"
            Layout.alignment: Qt.AlignRight
            text: sheet.page.text("common.close")
            onClicked: sheet.close()
        }
    }
}
