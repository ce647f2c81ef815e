import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The shortcut recorder: a button that records a key combination through the helper, with Cancel (or the
// cancel hint) beside it while recording and, in the cancel-key recorder, the validation message under
// it. Every text and state comes from `viewModel` (a ShortcutRecorderViewModel).
ColumnLayout {
    id: root
    objectName: "shortcutRecorderView"
    required property var viewModel

    readonly property bool fixedWidth: viewModel.buttonWidth >= 0
    readonly property bool ready: viewModel.clientStateName === "ready"
    readonly property string look: viewModel.recorderStateName
    readonly property color accent: palette.highlight
    readonly property color red: "#e0443e"
    readonly property color secondary: palette.placeholderText

    spacing: 4

    // Leaving the screen ends a recording.
    onVisibleChanged: if (!visible && viewModel)
        viewModel.resetRecording()
    Component.onDestruction: if (viewModel)
        viewModel.resetRecording()

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 8

        Button {
            objectName: "cancelButton"
            visible: root.ready && root.viewModel.allowsEscapeBinding
            text: root.viewModel.cancelText
            font.pixelSize: 11
            onClicked: root.viewModel.resetRecording()
        }
        Label {
            objectName: "cancelHint"
            visible: root.ready && !root.viewModel.allowsEscapeBinding
            text: root.viewModel.cancelHintText
            font.pixelSize: 11
            color: root.secondary
        }

        AbstractButton {
            id: button
            objectName: "recorderButton"
            implicitWidth: root.fixedWidth ? root.viewModel.buttonWidth : label.implicitWidth + 24
            implicitHeight: Math.max(32, label.implicitHeight + 4)
            hoverEnabled: true
            ToolTip.visible: hovered && root.viewModel.helpText.length > 0
            ToolTip.text: root.viewModel.helpText
            Accessible.name: root.viewModel.shortcutText.length > 0 ? root.viewModel.shortcutText
                                                                    : root.viewModel.placeholder
            Accessible.description: root.viewModel.helpText
            onClicked: root.viewModel.click()

            background: Rectangle {
                objectName: "recorderBackground"
                radius: 8
                color: root.look === "recording" ? Qt.alpha(root.accent, 0.1)
                     : root.look === "error" ? Qt.alpha(root.red, 0.05)
                     : palette.base
                border.width: root.look === "recording" || root.look === "error" ? 2 : 1
                border.color: root.look === "recording" ? root.accent
                            : root.look === "error" ? root.red
                            : palette.mid
            }

            contentItem: Item {
                RowLayout {
                    id: label
                    objectName: "recorderLabel"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 24)
                    spacing: 6
                    readonly property string content: root.viewModel.contentName

                    BusyIndicator {
                        visible: label.content === "preparing"
                        running: visible
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    Rectangle {
                        visible: label.content === "recording"
                        width: 6
                        height: 6
                        radius: 3
                        color: root.accent
                    }
                    Label {
                        objectName: "recorderText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        // Desktop key names run longer than the column ("Right Alt + Shift"): the text
                        // shrinks a little before it is cut.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 10
                        font.family: ["heldModifiers", "rejected", "shortcut"].includes(label.content) ? "monospace"
                                                                                                          : Qt.application.font.family
                        text: {
                            switch (label.content) {
                            case "preparing": return root.viewModel.preparingText
                            case "heldModifiers": return root.viewModel.currentModifiersText
                            case "recording": return root.viewModel.recordingText
                            case "placeholder": return root.viewModel.placeholder
                            default: return root.viewModel.shortcutText
                            }
                        }
                        color: {
                            switch (label.content) {
                            case "preparing":
                            case "placeholder": return root.secondary
                            case "heldModifiers":
                            case "recording": return root.accent
                            default: return palette.text
                            }
                        }
                    }
                    Label {
                        objectName: "rejectedMark"
                        visible: label.content === "rejected"
                        text: "\u26A0"
                        font.pixelSize: 11
                        color: root.red
                    }
                }
            }
        }
    }

    Label {
        objectName: "message"
        visible: root.viewModel.showsMessage
        text: root.viewModel.message
        font.pixelSize: 11
        color: root.viewModel.messageIsError ? root.red : root.secondary
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignRight
        Layout.alignment: Qt.AlignRight
        Layout.preferredWidth: root.fixedWidth ? root.viewModel.buttonWidth : implicitWidth
    }
}
