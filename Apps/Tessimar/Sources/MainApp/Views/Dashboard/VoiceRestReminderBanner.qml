import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The slim notice that suggests resting the voice; its close button reports `dismissed` once per click
// and leaves hiding to the page.
Rectangle {
    id: banner
    required property var page
    signal dismissed()

    implicitHeight: row.implicitHeight + 32
    radius: CornerRadius.card
    color: Qt.rgba(Tokens.statusWarning.r, Tokens.statusWarning.g, Tokens.statusWarning.b, 0.08)

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        spacing: 8

        Symbol {
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            name: "drop.fill"
            color: Tokens.statusWarning
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "voiceRestTitle"
                Layout.fillWidth: true
                text: banner.page.text("ios.home.voiceRest.title")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: banner.page.text("ios.home.voiceRest.subtitle")
                font.pixelSize: 12
                color: Tokens.textSecondary
                wrapMode: Text.WordWrap
            }
        }
        AbstractButton {
            id: close
            objectName: "voiceRestCloseButton"
            implicitWidth: 20
            implicitHeight: 20
            Accessible.name: banner.page.text("common.dismiss")
            background: Rectangle {
                radius: width / 2
                color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.09)
            }
            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    name: "xmark"
                    color: Tokens.textTertiary
                }
            }
            onClicked: banner.dismissed()
        }
    }
}
