import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The card that points to the product's other platforms (a CrossPlatformPromoCard): its main button opens
// the download page; the close button beside it shows and takes clicks only while the pointer is over the
// card or one of its buttons has the keyboard focus. A dismissed card takes no space.
RowLayout {
    id: root
    objectName: "crossPlatformPromoCard"
    required property var card
    required property var settings
    readonly property bool closeShown: hover.hovered || main.activeFocus || close.activeFocus

    visible: !card.dismissed
    spacing: 8

    Component.onCompleted: card.appeared()

    HoverHandler { id: hover }

    AbstractButton {
        id: main
        objectName: "promoOpenButton"
        focusPolicy: Qt.StrongFocus
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        Accessible.name: root.settings.text("settings.crossPlatformPromo.title") + ", " +
                         root.settings.text("settings.crossPlatformPromo.subtitle")
        Accessible.description: root.settings.text("settings.crossPlatformPromo.openHint")
        ToolTip.visible: hovered
        ToolTip.text: root.settings.text("settings.crossPlatformPromo.subtitle")
        hoverEnabled: true
        onClicked: root.card.open()
        background: Rectangle {
            objectName: "promoBackground"
            radius: 12
            color: hover.hovered ? Qt.alpha(Tokens.textPrimary, 0.03) : "transparent"
            border.width: 2
            border.color: main.visualFocus ? Tokens.brandPrimary : "transparent"
        }
        contentItem: RowLayout {
            spacing: 8
            Symbol {
                name: "laptopcomputer"
                color: Tokens.textPrimary
                Layout.preferredWidth: 16
                Layout.preferredHeight: 13
                Accessible.ignored: true
            }
            Text {
                text: root.settings.text("settings.crossPlatformPromo.title")
                font.pixelSize: 13
                color: Tokens.textPrimary
            }
            Text {
                text: root.settings.text("settings.crossPlatformPromo.platforms")
                font.pixelSize: 13
                color: Tokens.textPrimary
            }
            Symbol {
                name: "arrow.up.right"
                color: Tokens.textPrimary
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
                Accessible.ignored: true
            }
        }
    }

    AbstractButton {
        id: close
        objectName: "promoCloseButton"
        implicitWidth: 24
        implicitHeight: 24
        opacity: root.closeShown ? 1 : 0
        enabled: root.closeShown
        focusPolicy: Qt.StrongFocus
        Accessible.name: root.settings.text("common.dismiss")
        ToolTip.visible: hovered
        ToolTip.text: root.settings.text("common.dismiss")
        hoverEnabled: true
        onClicked: root.card.dismiss()
        background: null
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                color: Tokens.textPrimary
                width: 12
                height: 12
            }
        }
    }
}
