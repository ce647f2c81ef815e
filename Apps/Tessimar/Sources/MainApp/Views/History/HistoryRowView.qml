import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import CommonUI
import OrvoKeyboard.History

// One record of a day card: its time and text, the retry hint and progress of a failed record, the
// action buttons at the trailing edge while the pointer is over the row (only the playback button while
// its recording is the player's), the more menu and the context menu. A click elsewhere on the row opens
// the details. Every state comes from `row` (a HistoryRowViewModel); its background takes the card's
// corners at `backgroundPosition`.
Item {
    id: root
    objectName: "historyRow"
    required property var row
    property string backgroundPosition: "only"

    // The row lives while this view shows it.
    Component.onCompleted: if (row) row.viewAppeared()
    Component.onDestruction: if (row) row.viewDisappeared()

    implicitHeight: content.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: row.text
    Accessible.description: row.localized("history.viewFullOutput")

    HistoryCardRowChrome {
        id: chrome
        position: root.backgroundPosition
        width: root.width
        height: root.height
    }

    Shape {
        id: background
        objectName: "rowBackground"
        anchors.fill: parent
        visible: root.row.background !== "clear"
        property color tint: root.row.background === "highlight"
            ? Qt.rgba(Tokens.brandPrimary.r, Tokens.brandPrimary.g, Tokens.brandPrimary.b, Tokens.dark ? 0.18 : 0.12)
            : root.row.background === "recording"
              ? Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, Tokens.dark ? 0.08 : 0.04)
              : Qt.rgba(Tokens.cardBackground.r, Tokens.cardBackground.g, Tokens.cardBackground.b, 0.3)
        ShapePath {
            strokeColor: "transparent"
            fillColor: background.tint
            PathSvg { path: chrome.fillPath }
        }
        Behavior on tint {
            enabled: root.row.background === "highlight" || root.row.isHighlighted
            ColorAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }

    HoverHandler {
        id: hover
        onHoveredChanged: root.row.isHovered = hovered
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: root.row.trigger("viewDetails")
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => contextMenu.show(root.row.contextMenuActions, root,
                                                 eventPoint.position.x, eventPoint.position.y)
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        spacing: 12

        Text {
            objectName: "rowTime"
            Layout.preferredWidth: 70
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            text: root.row.timeText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Tokens.textSecondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            Text {
                objectName: "rowText"
                Layout.fillWidth: true
                text: root.row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 14
                color: root.row.textTone === "orange" ? Tokens.statusWarning
                     : root.row.textTone === "secondary" ? Tokens.textSecondary : Tokens.textPrimary
            }
            Text {
                objectName: "rowRetryHint"
                visible: root.row.showsRetryHint
                Layout.fillWidth: true
                text: root.row.localized("history.asrTextAvailableForRetry")
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Tokens.textSecondary
            }
            RowLayout {
                objectName: "rowRetryFromRecordingStatus"
                visible: root.row.isRetryingFromRecording
                Layout.topMargin: 2
                spacing: 6
                HistoryProgress {
                    color: Tokens.textSecondary
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                }
                Text {
                    text: root.row.localized("history.retryFromRecording.inProgress")
                    font.pixelSize: 12
                    color: Tokens.textSecondary
                }
            }
        }
    }

    // The action overlay: the capsule of buttons, or the playback button alone.
    Item {
        id: overlay
        objectName: root.row.showsPersistentRecordingAction ? "persistentActions" : "hoverActions"
        visible: root.row.shouldShowActionOverlay
        anchors.right: parent.right
        anchors.rightMargin: root.row.isRecordingActive ? 11 : 16
        anchors.verticalCenter: parent.verticalCenter
        width: buttons.implicitWidth + 10
        height: 30

        GlassSurface {
            objectName: "actionCapsule"
            anchors.fill: parent
            visible: !root.row.showsPersistentRecordingAction
            radius: height / 2
            border.width: 0.5
            border.color: Qt.rgba(Tokens.separatorColor.r, Tokens.separatorColor.g, Tokens.separatorColor.b,
                                  Tokens.dark ? 0.28 : 0.16)
        }
        // A tap on the capsule outside its buttons goes nowhere.
        TapHandler { enabled: !root.row.showsPersistentRecordingAction }

        Row {
            id: buttons
            anchors.centerIn: parent
            spacing: 2
            Repeater {
                model: root.row.hoverActions
                delegate: HistoryRowActionButton {
                    id: button
                    required property var modelData
                    entry: modelData
                    onTintedCircle: modelData.action === "play" && root.row.isRecordingActive
                    onClicked: {
                        if (modelData.action === "more")
                            moreMenu.show(root.row.moreMenuActions, button, 0, button.height)
                        else
                            root.row.trigger(modelData.action)
                    }
                }
            }
            // The more button's place beside the persistent playback button, neither seen nor reachable.
            Item {
                visible: root.row.showsPersistentRecordingAction
                width: 28
                height: 28
            }
        }
    }

    HistoryActionMenu {
        id: moreMenu
        objectName: "rowMoreMenu"
        onChosen: action => root.row.trigger(action)
    }
    HistoryActionMenu {
        id: contextMenu
        objectName: "rowContextMenu"
        onChosen: action => root.row.trigger(action)
    }
}
