import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The newest dictation: its preview with time, application, mode and words, and on hover the actions to
// open it, write feedback and copy it; the inline feedback form; the success line. Nothing at all without
// a record. `model` is a FeedbackCardViewModel; texts by key come from `page`.
Rectangle {
    id: root
    objectName: "feedbackCard"
    required property var model
    required property var page

    readonly property color primary: Tokens.textPrimary
    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }

    visible: model.hasRecord
    implicitHeight: visible ? body.implicitHeight + 32 : 0
    radius: CornerRadius.card
    color: Tokens.cardBackground

    HoverHandler {
        enabled: root.model.hasRecord
        onHoveredChanged: root.model.isHovered = hovered
    }

    component FooterAction: Item {
        id: action
        signal clicked()
        property string symbol
        property string title
        property color tint: Tokens.textSecondary
        property bool shown: true
        readonly property bool hovered: area.containsMouse
        opacity: shown ? 1 : 0
        enabled: shown
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        RowLayout {
            id: label
            spacing: 3
            Symbol {
                Layout.preferredWidth: 11
                Layout.preferredHeight: 11
                name: action.symbol
                color: action.tint
            }
            Text {
                text: action.title
                font.pixelSize: 11
                color: action.tint
            }
        }
        // The clickable area reaches a little beyond the label without taking more room.
        MouseArea {
            id: area
            anchors.fill: parent
            anchors.leftMargin: -5
            anchors.rightMargin: -5
            anchors.topMargin: -4
            anchors.bottomMargin: -4
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: action.clicked()
        }
    }

    component MetadataTag: RowLayout {
        property string symbol
        property string text
        spacing: 3
        Symbol {
            Layout.preferredWidth: 11
            Layout.preferredHeight: 11
            name: parent.symbol
            color: Tokens.textSecondary
        }
        Text {
            visible: parent.text !== ""
            text: parent.text
            font.pixelSize: 11
            color: Tokens.textSecondary
        }
    }

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 16

        // Anchored, not laid out in a row: a row hidden with the card kept the width the time had before
        // the first record (none) and drew the time past the card's right edge.
        Item {
            objectName: "cardHeader"
            Layout.fillWidth: true
            implicitHeight: Math.max(headerIcon.height, headerTitle.implicitHeight, recordTime.implicitHeight)
            Symbol {
                id: headerIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "doc.text"
                color: Tokens.textSecondary
            }
            Text {
                id: headerTitle
                anchors.left: headerIcon.right
                anchors.leftMargin: 8
                anchors.right: recordTime.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: root.page.text("recent.title")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
                elide: Text.ElideRight
            }
            Text {
                id: recordTime
                objectName: "recordTime"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.relativeTime
                font.pixelSize: 11
                color: Tokens.textSecondary
            }
        }

        ColumnLayout {
            objectName: "transcriptBody"
            visible: root.model.cardState === "transcript"
            Layout.fillWidth: true
            spacing: 16
            ClampedSelectableText {
                objectName: "previewText"
                Layout.fillWidth: true
                text: root.model.previewText
                font.pixelSize: 15
                lineSpacing: 4
                maximumLineCount: 3
                color: root.faded(Tokens.textPrimary, 0.85)
                backdrop: root.color
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                MetadataTag {
                    objectName: "appTag"
                    visible: root.model.hasAppTag
                    symbol: "app"
                    text: root.model.appName
                }
                MetadataTag {
                    objectName: "modeTag"
                    symbol: root.model.modeIcon
                }
                Text {
                    objectName: "wordCount"
                    text: root.model.wordCountText
                    font.pixelSize: 11
                    color: Tokens.textSecondary
                }
                Item { Layout.fillWidth: true }
                FooterAction {
                    objectName: "viewFullOutputButton"
                    visible: root.model.canViewFullOutput
                    shown: root.model.isHovered
                    symbol: "doc.text"
                    title: root.page.text("history.viewFullOutput")
                    ToolTip.visible: hovered
                    ToolTip.text: title
                    onClicked: root.model.viewFullOutput()
                }
                FooterAction {
                    objectName: "feedbackButton"
                    shown: root.model.isHovered
                    symbol: "bubble.left"
                    title: root.page.text("feedback.title")
                    onClicked: root.model.startFeedback()
                }
                FooterAction {
                    objectName: "copyButton"
                    shown: root.model.isHovered || root.model.isCopied
                    symbol: root.model.isCopied ? "checkmark" : "doc.on.doc"
                    title: root.page.text("action.copy")
                    tint: root.model.isCopied ? Tokens.statusSuccess : Tokens.textSecondary
                    onClicked: root.model.copy()
                }
            }
        }

        ColumnLayout {
            objectName: "feedbackBody"
            visible: root.model.cardState === "feedback"
            Layout.fillWidth: true
            spacing: 8

            RowLayout {
                objectName: "quote"
                visible: root.model.showTranscription
                Layout.fillWidth: true
                Layout.leftMargin: 2
                spacing: 8
                Rectangle {
                    Layout.preferredWidth: 3
                    Layout.fillHeight: true
                    radius: 1
                    color: root.faded(Tokens.brandPrimary, 0.4)
                }
                Text {
                    objectName: "quoteText"
                    Layout.fillWidth: true
                    text: root.model.previewText
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: Tokens.textSecondary
                }
                AbstractButton {
                    objectName: "closeQuoteButton"
                    implicitWidth: 16
                    implicitHeight: 16
                    Accessible.name: root.page.text("common.close")
                    background: Item {}
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            width: 9
                            height: 9
                            name: "xmark"
                            color: Tokens.textTertiary
                        }
                    }
                    onClicked: root.model.hideTranscription()
                }
            }

            Rectangle {
                objectName: "editorBox"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(60, Math.min(100, editor.implicitHeight + 16))
                radius: CornerRadius.medium
                color: Tokens.groupedBackground
                border.width: 1
                border.color: root.faded(Tokens.textSecondary, 0.2)
                clip: true

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 8
                    TextArea {
                        id: editor
                        objectName: "feedbackEditor"
                        text: root.model.feedbackText
                        onTextChanged: root.model.feedbackText = text
                        font.pixelSize: 14
                        color: Tokens.textPrimary
                        wrapMode: TextEdit.Wrap
                        padding: 0
                        background: Item {}
                    }
                }
                Text {
                    objectName: "feedbackPlaceholder"
                    visible: root.model.feedbackText === ""
                    x: 8 + 5
                    y: 8 - 1
                    text: root.model.placeholder
                    font.pixelSize: 14
                    color: Tokens.textPlaceholder
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    objectName: "submitErrorLine"
                    visible: root.model.submitError !== ""
                    spacing: 4
                    Symbol {
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        name: "exclamationmark.circle.fill"
                        color: Tokens.statusWarning
                    }
                    Text {
                        objectName: "submitError"
                        text: root.model.submitError
                        font.pixelSize: 11
                        color: Tokens.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancelFeedbackButton"
                    flat: true
                    text: root.page.text("common.cancel")
                    onClicked: root.model.cancelFeedback()
                }
                Button {
                    objectName: "submitFeedbackButton"
                    highlighted: true
                    enabled: root.model.canSubmit
                    text: root.page.text("feedback.submit")
                    onClicked: root.model.submit()
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.left
                        anchors.rightMargin: 4
                        width: 16
                        height: 16
                        visible: root.model.isSubmitting
                        running: visible
                    }
                }
            }
        }

        RowLayout {
            objectName: "feedbackSuccess"
            visible: root.model.cardState === "success"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 8
            Symbol {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                name: "checkmark.circle.fill"
                color: Tokens.statusSuccess
            }
            Text {
                text: root.page.text("feedback.success")
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Tokens.textPrimary
            }
        }
    }

    // The history's detail sheet, which keeps the model it was opened with until it is gone.
    Loader {
        id: detailSheet
        objectName: "detailSheetLoader"
        function sync() {
            if (root.model.detailSheet)
                setSource(Qt.resolvedUrl("../History/HistoryRecordDetailSheet.qml"),
                          {"viewModel": root.model.detailSheet})
            else
                source = ""
        }
        Component.onCompleted: sync()
        Connections {
            target: root.model
            function onDetailChanged() { detailSheet.sync() }
        }
        Connections {
            target: detailSheet.item
            function onDismissed() { root.model.closeDetail() }
        }
        onLoaded: item.open()
    }
}
