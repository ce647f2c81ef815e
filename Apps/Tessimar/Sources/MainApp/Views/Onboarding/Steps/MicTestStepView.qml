import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"
import "../../Settings"

// The microphone test: the device picker of the settings page and a live meter of the chosen device, or,
// when its capture could not start, a warning, the no-input card with a retry button and a disabled
// Continue. `viewModel` is a MicTestStepModel.
Item {
    id: root
    objectName: "micTestStepView"
    required property var onboarding
    required property var viewModel
    readonly property bool failed: viewModel.monitor.hasError
    signal back()
    signal next()

    Component.onCompleted: viewModel.appeared()
    Component.onDestruction: viewModel.disappeared()

    SplitPanelLayout {
        anchors.fill: parent
        leftWidthRatio: 0.6
        rightWidthRatio: 0.4

        leftContent: ColumnLayout {
            anchors.fill: parent
            spacing: 0
            OnboardingBackButton {
                Layout.leftMargin: 16
                Layout.topMargin: 24
                title: root.onboarding.text("onboarding.button.back")
                onClicked: root.back()
            }
            // Scrolled when the texts of a language are too long for the window's smallest size; Continue
            // stays below it.
            StepScrollArea {
                objectName: "micTestBody"
                Layout.fillWidth: true
                Layout.fillHeight: true
                leftMargin: 48
                rightMargin: 48
                topMargin: 32
                bottomMargin: 32

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 32
                    Item { Layout.fillHeight: true }
                    Label {
                        Layout.fillWidth: true
                        text: root.onboarding.text("onboarding.micTest.title")
                        font.pixelSize: 28
                        font.bold: true
                        color: Tokens.textPrimary
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: root.onboarding.text("onboarding.micTest.description")
                        font.pixelSize: 16
                        color: Tokens.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        objectName: "micTestQuestion"
                        visible: !root.failed
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        text: root.onboarding.text("onboarding.micTest.question")
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Tokens.textPrimary
                        wrapMode: Text.WordWrap
                    }
                    Rectangle {
                        objectName: "noAudioInputWarning"
                        visible: root.failed
                        Layout.fillWidth: true
                        Layout.topMargin: 24
                        implicitHeight: warningRow.implicitHeight + 32
                        radius: 8
                        color: Qt.alpha(Tokens.statusWarning, 0.1)
                        RowLayout {
                            id: warningRow
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 8
                            Symbol {
                                name: "exclamationmark.triangle.fill"
                                color: Tokens.statusWarning
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                            Label {
                                Layout.fillWidth: true
                                text: root.onboarding.text("onboarding.micTest.noAudioInputWarning")
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: Tokens.textPrimary
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                    MicrophoneSettingsRowView {
                        objectName: "microphoneRow"
                        Layout.fillWidth: true
                        row: root.viewModel.microphoneRow
                        padding: 0
                    }
                    Item { Layout.fillHeight: true }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 48
                Layout.rightMargin: 48
                Layout.bottomMargin: 32
                spacing: 16
                Item { Layout.fillWidth: true }
                OnboardingPrimaryButton {
                    objectName: "continueButton"
                    title: root.onboarding.text("onboarding.micTest.confirm")
                    isEnabled: !root.failed
                    onClicked: root.next()
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent

            Rectangle {
                objectName: "meterCard"
                visible: !root.failed
                anchors.centerIn: parent
                width: 252 + 48
                height: 80 + 48
                radius: 10
                color: Tokens.cardBackground
                Loader {
                    anchors.centerIn: parent
                    width: 252
                    height: 80
                    Component.onCompleted: setSource("qrc:/TessimarCore/WaveformView.qml", {
                        model: root.viewModel.waveform, barWidth: 12, barSpacing: 6, minBarHeight: 6,
                        maxBarHeight: 54, showOpacityFade: false, color: Tokens.brandPrimary
                    })
                }
            }

            Rectangle {
                objectName: "noAudioInputCard"
                visible: root.failed
                anchors.centerIn: parent
                width: parent.width - 64
                height: noInput.implicitHeight + 64
                radius: 10
                color: Tokens.cardBackground
                ColumnLayout {
                    id: noInput
                    anchors.fill: parent
                    anchors.margins: 32
                    spacing: 24
                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        name: "mic.slash.fill"
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        color: Tokens.textTertiary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: root.onboarding.text("onboarding.micTest.noAudioInput")
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        color: Tokens.textPrimary
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: root.onboarding.text("onboarding.micTest.noAudioInputHint %@", [root.onboarding.productName])
                        font.pixelSize: 13
                        color: Tokens.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    Button {
                        id: retryButton
                        objectName: "retryButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        text: root.onboarding.text("onboarding.micTest.retry")
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        onClicked: root.viewModel.retryMonitoring()
                        contentItem: RowLayout {
                            spacing: 6
                            Symbol {
                                objectName: "retrySymbol"
                                name: "arrow.clockwise"
                                color: retryButton.palette.buttonText
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                            }
                            Text {
                                text: retryButton.text
                                font: retryButton.font
                                color: retryButton.palette.buttonText
                            }
                        }
                    }
                }
            }
        }
    }
}
