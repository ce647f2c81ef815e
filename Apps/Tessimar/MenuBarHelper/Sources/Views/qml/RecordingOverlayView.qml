import QtQuick
import CommonUI

// The overlay panel's content: a popup card alone, the resting handle, or the pill with the notice and
// mode rows above it. Everything it shows comes from `overlay` (the view model); clicks go back to it.
// A popup coming or going cross-fades with what it replaces; a card that leaves stays until its own
// removal has run, and so does a pill that shrinks: while either draws beyond the new layout the view is
// `settling`, and the window keeps its size until then.
Item {
    id: root

    readonly property bool hidden: overlay.phase === 0
    readonly property bool resting: overlay.phase <= 1
    readonly property bool hasPopup: overlay.popupKind !== ""
    readonly property bool settling: leavingCards > 0 || pill.settling || pillLayerMotion.running
                                     || opacityMotion.running
    property int leavingCards: 0
    property Item card: null

    opacity: hidden && !hasPopup ? 0 : 1
    Behavior on opacity {
        enabled: overlay.popupAnimation.animates
        OverlayMotion { id: opacityMotion; motion: overlay.popupAnimation }
    }

    HoverHandler {
        onHoveredChanged: overlayWindow.refreshMouseInteractivity("hover")
    }

    // The card of the popup shown now, made when the kind of popup changes and kept current while shown.
    function showPopup() {
        const kind = overlay.popupKind
        if (card && card.kind === kind) {
            card.content = overlay.popup
            return
        }
        if (card) {
            leavingCards += 1
            card.departed.connect(() => { leavingCards -= 1 })
            card.leave(overlay.popupAnimation.animates ? overlay.motions.cardRemoval : overlay.popupAnimation)
        }
        card = kind === "" ? null : cardComponent.createObject(cardLayer, {
            "content": overlay.popup,
            "entrance": overlay.popupAnimation.animates ? overlay.motions.cardInsertion : overlay.popupAnimation
        })
    }
    Component.onCompleted: showPopup()
    Connections {
        target: overlay
        function onChanged() { root.showPopup() }
    }
    Component {
        id: cardComponent
        OverlayPopup {}
    }

    // The resting handle and the pill give way to a popup, and come back when it goes.
    Item {
        id: pillLayer
        anchors.fill: parent
        opacity: root.hasPopup ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            enabled: overlay.popupAnimation.animates
            OverlayMotion { id: pillLayerMotion; motion: overlay.popupAnimation }
        }

        Rectangle {
            objectName: "idleHandle"
            visible: root.resting
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: 40
            height: 6
            radius: 3
            color: Qt.rgba(0.502, 0.502, 0.502, 1)
            opacity: root.hidden ? 0 : 0.5
        }

        Column {
            visible: !root.resting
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
                id: pill
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }

    Item {
        id: cardLayer
        anchors.fill: parent
    }
}
