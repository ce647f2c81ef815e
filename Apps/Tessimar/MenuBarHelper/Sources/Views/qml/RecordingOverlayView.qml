import QtQuick
import CommonUI

// The overlay panel's content: a popup card alone, the resting handle, or the pill with the notice and
// mode rows above it. Everything it shows comes from `overlay` (the view model); clicks go back to it.
Item {
    id: root

    readonly property bool hidden: overlay.phase === 0
    readonly property bool resting: overlay.phase <= 1

    HoverHandler {
        onHoveredChanged: overlayWindow.refreshMouseInteractivity("hover")
    }

    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        active: overlay.popupKind !== ""
        sourceComponent: OverlayPopup {}
    }

    Rectangle {
        objectName: "idleHandle"
        visible: overlay.popupKind === "" && root.resting
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: 40
        height: 6
        radius: 3
        color: Qt.rgba(0.502, 0.502, 0.502, 1)
        opacity: root.hidden ? 0 : 0.5
    }

    Column {
        visible: overlay.popupKind === "" && !root.resting
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        spacing: 4

        Rectangle {
            objectName: "noticeRow"
            visible: overlay.hasNotice
            anchors.horizontalCenter: parent.horizontalCenter
            width: overlay.noticeWidth
            height: overlay.noticeHeight
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.9)
            border.color: Qt.rgba(1, 1, 1, 0.1)
            opacity: overlay.noticePhase === 1 ? 1 : 0
            scale: overlay.noticePhase === 0 && !overlay.reduceMotion ? 0.96 : 1
            Behavior on opacity { enabled: overlay.animatesChanges && !overlay.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
            Behavior on scale { enabled: overlay.animatesChanges && !overlay.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
            Accessible.role: Accessible.StaticText
            Accessible.name: overlay.noticeText

            Row {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 7
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    opacity: overlay.noticeIsWarning ? 1 : 0.82
                    name: overlay.noticeIsWarning ? "exclamationmark.triangle.fill" : "mic.fill"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 19
                    text: overlay.noticeText
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }

        Rectangle {
            objectName: "modeIndicator"
            visible: overlay.showsModeIndicator
            anchors.horizontalCenter: parent.horizontalCenter
            width: overlay.modeIndicatorWidth
            height: 34
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.85)
            border.color: Qt.rgba(1, 1, 1, 0.1)
            Row {
                anchors.centerIn: parent
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: overlay.symbolWidth(overlay.modeIcon, 12)
                    height: 12
                    opacity: 0.8
                    name: overlay.modeIcon
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, overlay.modeIndicatorWidth - 24 - 6 - overlay.symbolWidth(overlay.modeIcon, 12))
                    text: overlay.modeText
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
            }
        }

        OverlayPill {
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
