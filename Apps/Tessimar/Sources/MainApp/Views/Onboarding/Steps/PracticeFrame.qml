import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The frame of a practice screen (`viewModel`, a PracticeStepModel): on the left the back button, the
// title, the description, the instructions (by default the try-saying card with the sample) and Continue,
// enabled once the helper reported a finished dictation; on the right the mock application window whose
// title bar names the program and whose content is the screen's own (`windowContent`).
Item {
    id: root
    required property var onboarding
    required property var viewModel
    // The instructions above Continue; the try-saying card unless a screen gives its own.
    property Component instructions: trySayingCard
    property alias windowContent: contentHolder.data
    // The e-mail screen's window stands on the plain panel surface.
    property bool tinted: true
    signal back()
    signal next()

    Component.onCompleted: viewModel.appeared()

    Component {
        id: trySayingCard
        TrySayingCard {
            label: root.viewModel.trySaying
            sample: root.viewModel.sample
        }
    }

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
            OnboardingLeftPanel {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 48
                Layout.rightMargin: 48
                Layout.topMargin: 32
                Layout.bottomMargin: 32
                title: root.viewModel.title
                description: root.viewModel.description
                actionFillsHeight: true
                actionContent: ColumnLayout {
                    anchors.fill: parent
                    // Less than the setup steps' 32: the translation's instructions need the height.
                    spacing: 16
                    Loader {
                        objectName: "instructions"
                        Layout.fillWidth: true
                        Layout.preferredHeight: item ? item.implicitHeight : 0
                        Layout.maximumHeight: Layout.preferredHeight
                        sourceComponent: root.instructions
                    }
                    Item { Layout.fillHeight: true }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        OnboardingPrimaryButton {
                            objectName: "continueButton"
                            title: root.onboarding.text("onboarding.button.continue")
                            isEnabled: root.viewModel.hasCompletedAction
                            onClicked: root.next()
                        }
                    }
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent
            tintOpacity: root.tinted ? 0.04 : 0

            AppShadowEffect {
                anchors.fill: contextWindow
                target: contextWindow
            }
            // The mock application window.
            Rectangle {
                id: contextWindow
                objectName: "contextWindow"
                anchors.centerIn: parent
                width: root.viewModel.windowWidth
                height: root.viewModel.windowHeight
                radius: 10
                color: Tokens.cardBackground
                border.width: 1
                border.color: Qt.alpha(Tokens.separatorColor, 0.5)
                clip: true

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 1
                    spacing: 0
                    // The title bar: the program's symbol and name centred, the window buttons at the end.
                    DesktopWindowTitleBar {
                        objectName: "windowTitleBar"
                        Layout.fillWidth: true
                        symbol: root.viewModel.symbol
                        title: root.viewModel.appName
                    }
                    Item {
                        id: contentHolder
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}
