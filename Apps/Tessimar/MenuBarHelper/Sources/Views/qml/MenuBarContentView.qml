import QtQuick
import QtQuick.Layouts
import CommonUI

// The status item's popover: header, audio-recovery row, last transcription or empty state, statistics
// tiles and footer. Every value comes from `content`, every action goes to it.
Rectangle {
    id: root
    objectName: "popoverContent"
    width: 380
    height: stack.implicitHeight
    color: Tokens.cardBackground
    focus: true

    readonly property color separatorColor: Tokens.separatorColor
    readonly property color tertiaryColor: Tokens.textTertiary
    readonly property color secondaryColor: Tokens.textSecondary
    readonly property color accentColor: Tokens.brandPrimary
    readonly property color recoveryColor: Tokens.statusWarning

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: root.separatorColor
    }

    ColumnLayout {
        id: stack
        width: parent.width
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Item {
                objectName: "headerButton"
                implicitWidth: headerLabel.implicitWidth
                implicitHeight: headerLabel.implicitHeight
                Row {
                    id: headerLabel
                    spacing: 10
                    Rectangle {
                        width: 36
                        height: 36
                        radius: 18
                        color: root.accentColor
                        Symbol {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            name: "mic.fill"
                            color: "white"
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: content.productName
                        color: Tokens.textPrimary
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                    }
                }
                TapHandler { onTapped: content.openFromHeader() }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "quitButton"
                text: content.text("common.quit")
                color: root.secondaryColor
                font.pixelSize: 13
                TapHandler { onTapped: content.requestQuit() }
            }
        }
        Divider {}

        // Audio recovery.
        Item {
            objectName: "menuBar.recordingAudioRecovery"
            visible: content.showsRecoveryRow
            Layout.fillWidth: true
            implicitHeight: 40
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Symbol {
                    implicitWidth: 15
                    implicitHeight: 13
                    name: "speaker.wave.2.fill"
                    color: root.recoveryColor
                }
                Text {
                    text: content.recoveryTitle
                    color: root.recoveryColor
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Item { Layout.fillWidth: true }
                Symbol {
                    implicitWidth: 6
                    implicitHeight: 10
                    name: "chevron.right"
                    color: root.recoveryColor
                }
            }
            TapHandler { onTapped: content.recoveryRowClicked() }
        }
        Divider { visible: content.showsRecoveryRow }

        // Last transcription.
        ColumnLayout {
            visible: content.hasTranscription
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: content.text("popover.lastTranscription")
                    color: root.tertiaryColor
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.5
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "timeAgo"
                    text: content.timeAgo
                    color: root.tertiaryColor
                    font.pixelSize: 10
                }
            }
            Text {
                objectName: "transcriptionText"
                Layout.fillWidth: true
                text: content.transcriptionText
                textFormat: Text.PlainText
                color: Tokens.textPrimary
                font.pixelSize: 14
                lineHeight: 1.0
                lineHeightMode: Text.ProportionalHeight
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
        Divider { visible: content.hasTranscription }
        Item {
            visible: content.hasTranscription
            Layout.fillWidth: true
            implicitHeight: 36 + 24
            Rectangle {
                objectName: "copyButton"
                anchors.fill: parent
                anchors.margins: 12
                radius: 8
                color: Tokens.backgroundPrimary
                border.width: 1
                border.color: content.isCopied ? Qt.rgba(Tokens.statusSuccess.r, Tokens.statusSuccess.g, Tokens.statusSuccess.b, 0.3) : root.separatorColor
                Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: content.isCopied ? "checkmark" : "doc.on.doc"
                        color: content.isCopied ? Tokens.statusSuccess : Tokens.textPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: content.text(content.isCopied ? "action.copied" : "action.copy")
                        color: content.isCopied ? Tokens.statusSuccess : Tokens.textPrimary
                        font.pixelSize: 12
                        font.weight: Font.Medium
                    }
                }
                TapHandler { onTapped: content.copyTranscription() }
            }
        }

        // Empty state.
        ColumnLayout {
            objectName: "emptyState"
            visible: !content.hasTranscription
            Layout.fillWidth: true
            Layout.topMargin: 32
            Layout.bottomMargin: 32
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 64
                implicitHeight: 64
                radius: 32
                color: Tokens.backgroundPrimary
                border.width: 1
                border.color: root.separatorColor
                Symbol {
                    anchors.centerIn: parent
                    width: 24
                    height: 28
                    name: "doc.text"
                    color: root.tertiaryColor
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: content.text("popover.noTranscription")
                color: Tokens.textPrimary
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: content.text("popover.startRecordingHint")
                color: root.secondaryColor
                font.pixelSize: 14
            }
        }
        Divider {}

        // Statistics: three tiles sharing the row equally.
        Item {
            Layout.fillWidth: true
            implicitHeight: statistics.implicitHeight + 28
            Row {
                id: statistics
                objectName: "statistics"
                x: 14
                y: 14
                width: parent.width - 28
                Repeater {
                    model: content.tiles
                    Item {
                        id: tile
                        required property var modelData
                        width: statistics.width / 3
                        implicitHeight: tileColumn.implicitHeight
                        height: implicitHeight
                        ColumnLayout {
                            id: tileColumn
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 2
                            RowLayout {
                                Layout.alignment: Qt.AlignHCenter
                                spacing: tile.modelData.spacing
                                Repeater {
                                    model: tile.modelData.parts
                                    Text {
                                        required property var modelData
                                        Layout.alignment: Qt.AlignBaseline
                                        // A hair of room before a unit, so "0words" does not read as one word.
                                        Layout.leftMargin: modelData.isUnit ? 2 : 0
                                        text: modelData.text
                                        font.pixelSize: modelData.isUnit ? 11 : 16
                                        font.weight: modelData.isUnit ? Font.Medium : Font.DemiBold
                                        font.family: modelData.isUnit ? Qt.application.font.family : "monospace"
                                        color: modelData.isUnit ? root.tertiaryColor
                                                                : (tile.modelData.accent ? root.accentColor
                                                                                         : Tokens.textPrimary)
                                    }
                                }
                            }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: tile.modelData.label
                                color: root.tertiaryColor
                                font.pixelSize: 11
                                font.weight: Font.Medium
                            }
                        }
                    }
                }
            }
        }

        // Footer.
        Rectangle {
            objectName: "footerButton"
            Layout.fillWidth: true
            implicitHeight: footerLabel.implicitHeight + 24
            color: Tokens.backgroundPrimary
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: root.separatorColor
            }
            Row {
                id: footerLabel
                anchors.centerIn: parent
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 15
                    height: 14
                    name: content.footerSymbol
                    color: root.accentColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: content.footerTitle
                    color: root.accentColor
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
            TapHandler { onTapped: content.openFromFooter() }
        }
    }

    // The window has no frame: an outline keeps its edge apart from a light window behind it.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: root.separatorColor
    }

    // The alerts, one at a time, over the whole content.
    Rectangle {
        id: alert
        objectName: "alert"
        readonly property bool quit: content.showQuitConfirmation
        readonly property bool evidence: !quit && content.showAudioRecoveryEvidenceConfirmation
        readonly property bool capacity: !quit && !evidence && content.showAudioRecoveryCapacityReview
        visible: quit || evidence || capacity
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        TapHandler {}
        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 48
            height: alertColumn.implicitHeight + 32
            radius: 10
            color: Tokens.cardBackground
            border.color: root.separatorColor
            ColumnLayout {
                id: alertColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: content.text(alert.quit ? "popover.quit.alert.title" : "popover.audioRecovery.alert.title")
                    color: Tokens.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: content.text(alert.quit ? "popover.quit.alert.message"
                                                  : alert.evidence ? "popover.audioRecovery.alert.message"
                                                                   : "popover.audioRecovery.capacity.message")
                    color: root.secondaryColor
                    font.pixelSize: 12
                }
                Flow {
                    Layout.fillWidth: true
                    layoutDirection: Qt.RightToLeft
                    spacing: 8
                    Repeater {
                        // Title key, destructive, what it answers; the cancelling button last, drawn leftmost.
                        model: alert.quit ? [["common.quit", true, "quit"], ["common.cancel", false, "cancel"]]
                             : alert.evidence ? [["popover.audioRecovery.alert.reset", true, "reset"],
                                                 ["popover.audioRecovery.alert.openSettings", false, "openSettings"],
                                                 ["common.cancel", false, "cancel"]]
                             : [["popover.audioRecovery.alert.openSettings", false, "openSettings"],
                                ["common.ok", false, "ok"]]
                        Rectangle {
                            required property var modelData
                            objectName: "alertButton." + modelData[2]
                            width: buttonText.implicitWidth + 20
                            height: 28
                            radius: 6
                            color: Tokens.backgroundPrimary
                            border.color: root.separatorColor
                            Text {
                                id: buttonText
                                anchors.centerIn: parent
                                text: content.text(modelData[0])
                                color: modelData[1] ? Tokens.statusError : Tokens.textPrimary
                                font.pixelSize: 12
                                font.weight: Font.Medium
                            }
                            TapHandler { onTapped: content.answerAlert(modelData[2]) }
                        }
                    }
                }
            }
        }
    }
}
