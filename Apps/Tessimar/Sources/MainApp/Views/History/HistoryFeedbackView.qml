import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The feedback form under a history row: the transcript (closable), the text field, the recording switch
// when the record keeps one, cancel and submit; its error toast at the top. Every state comes from
// `viewModel` (a HistoryFeedbackViewModel).
Item {
    id: root
    objectName: "historyFeedbackView"
    required property var viewModel

    implicitHeight: form.implicitHeight + 32
    clip: true

    ColumnLayout {
        id: form
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        Rectangle {
            objectName: "feedbackInputBox"
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight
            radius: 10
            color: Tokens.groupedBackground
            border.width: 1
            border.color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b, 0.2)

            ColumnLayout {
                id: box
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                RowLayout {
                    objectName: "feedbackTranscriptRow"
                    visible: root.viewModel.showTranscription
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 8
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    spacing: 8
                    Rectangle {
                        Layout.preferredWidth: 2
                        Layout.fillHeight: true
                        radius: 1
                        color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b, 0.3)
                    }
                    Text {
                        objectName: "feedbackTranscript"
                        Layout.fillWidth: true
                        text: root.viewModel.transcript
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Tokens.textSecondary
                    }
                    AbstractButton {
                        objectName: "feedbackHideTranscript"
                        implicitWidth: 20
                        implicitHeight: 20
                        enabled: !root.viewModel.isSubmitting
                        Accessible.name: root.viewModel.text("common.close")
                        contentItem: Symbol {
                            name: "xmark"
                            color: Tokens.textTertiary
                        }
                        padding: 5
                        onClicked: root.viewModel.hideTranscription()
                    }
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 50
                    Layout.maximumHeight: 80
                    Layout.preferredHeight: Math.min(80, Math.max(50, field.implicitHeight))
                    TextArea {
                        id: field
                        objectName: "feedbackField"
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: Tokens.textPrimary
                        placeholderText: root.viewModel.placeholder
                        placeholderTextColor: Tokens.textPlaceholder
                        enabled: !root.viewModel.isSubmitting
                        background: null
                        padding: 8
                        text: root.viewModel.feedbackText
                        onTextChanged: if (text !== root.viewModel.feedbackText) root.viewModel.feedbackText = text
                        Component.onCompleted: forceActiveFocus()
                    }
                }
            }
        }

        // The recording's switch: a small toggle and its label.
        AbstractButton {
            id: includeRecording
            objectName: "feedbackIncludeRecording"
            visible: root.viewModel.audioAvailable
            enabled: !root.viewModel.isSubmitting
            opacity: enabled ? 1 : 0.45
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: root.viewModel.includeAudio
            Accessible.name: root.viewModel.text("feedback.includeRecording")
            onClicked: root.viewModel.includeAudio = !root.viewModel.includeAudio
            contentItem: Row {
                spacing: 8
                Rectangle {
                    width: 32
                    height: 18
                    radius: height / 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: root.viewModel.includeAudio ? Tokens.brandPrimary : Tokens.fillTertiary
                    Rectangle {
                        width: parent.height - 4
                        height: width
                        radius: width / 2
                        x: root.viewModel.includeAudio ? parent.width - width - 2 : 2
                        y: 2
                        color: "white"
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.viewModel.text("feedback.includeRecording")
                    font.pixelSize: 12
                    color: Tokens.textPrimary
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "feedbackCancel"
                text: root.viewModel.text("common.cancel")
                flat: true
                font.pixelSize: 12
                onClicked: root.viewModel.cancel()
            }
            Button {
                id: submit
                objectName: "feedbackSubmit"
                highlighted: true
                enabled: root.viewModel.canSubmit
                font.pixelSize: 12
                Accessible.name: root.viewModel.text("feedback.submit")
                contentItem: Item {
                    implicitWidth: submitLabel.implicitWidth
                    implicitHeight: submitLabel.implicitHeight
                    RowLayout {
                        id: submitLabel
                        anchors.centerIn: parent
                        spacing: 4
                        HistoryProgress {
                            visible: root.viewModel.isSubmitting
                            color: submit.palette.buttonText
                            Layout.preferredWidth: 12
                            Layout.preferredHeight: 12
                        }
                        Text {
                            text: root.viewModel.text("feedback.submit")
                            font.pixelSize: 12
                            color: submit.enabled ? submit.palette.buttonText : Tokens.textTertiary
                        }
                    }
                }
                onClicked: root.viewModel.submit()
            }
        }
    }

    ToastView {
        objectName: "feedbackToast"
        readonly property var presenter: root.viewModel.toast
        width: root.width
        type: presenter.type
        message: presenter.message
        visible: opacity > 0
        opacity: presenter.presented ? 1 : 0
        y: presenter.presented ? 24 : -height
        z: 1
        Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
}
