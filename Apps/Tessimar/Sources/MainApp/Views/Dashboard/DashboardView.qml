import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The dashboard: the greeting with the key that starts a dictation, the lifetime tiles beside the day's
// chart, the voice-rest reminder, the newest transcript's card, and the shortcut hints pinned below the
// scrolling content. Every state comes from `viewModel` (a DashboardPageViewModel).
Rectangle {
    id: root
    objectName: "dashboardView"
    required property var viewModel

    implicitWidth: 860
    implicitHeight: 640
    color: Tokens.groupedBackground

    // A click on the page beside its controls takes the focus there, which ends a selection in the
    // preview. The scrolling content has its own, since the scroll view keeps the presses it receives.
    TapHandler { onTapped: root.forceActiveFocus() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroll
            objectName: "dashboardScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            Item {
                width: scroll.availableWidth
                implicitHeight: content.implicitHeight + 32 + 48

                TapHandler { onTapped: root.forceActiveFocus() }

                ColumnLayout {
                    id: content
                    x: 32
                    y: 32
                    width: parent.width - 64
                    spacing: 32

                    ColumnLayout {
                        objectName: "dashboardHeader"
                        spacing: 8
                        Text {
                            objectName: "tagline"
                            text: root.viewModel.text("dashboard.tagline")
                            font.pixelSize: 22
                            font.weight: Font.DemiBold
                            color: Tokens.textPrimary
                        }
                        RowLayout {
                            spacing: 4
                            Text {
                                text: root.viewModel.text("dashboard.shortcutHint.prefix")
                                font.pixelSize: 13
                                color: Tokens.textSecondary
                            }
                            KeyboardShortcutBadge {
                                objectName: "headerShortcut"
                                keys: root.viewModel.headerShortcutKeys
                            }
                            Text {
                                Layout.fillWidth: true
                                text: root.viewModel.text("dashboard.shortcutHint.suffix")
                                font.pixelSize: 13
                                color: Tokens.textSecondary
                                elide: Text.ElideRight
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 16

                        GridLayout {
                            objectName: "statsGrid"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: chartCard.implicitHeight
                            Layout.alignment: Qt.AlignTop
                            columns: 2
                            rowSpacing: 8
                            columnSpacing: 8
                            Repeater {
                                model: root.viewModel.tiles
                                StatsCardView {
                                    required property var modelData
                                    tile: modelData
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.preferredWidth: 1
                                }
                            }
                        }
                        DailyUsageChartCard {
                            id: chartCard
                            card: root.viewModel.chart
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                        }
                    }

                    VoiceRestReminderBanner {
                        id: reminder
                        objectName: "voiceRestReminder"
                        readonly property bool shown: root.viewModel.showsVoiceRest
                        page: root.viewModel
                        Layout.fillWidth: true
                        visible: shown || fade.running
                        opacity: shown ? 1 : 0
                        Behavior on opacity {
                            NumberAnimation { id: fade; duration: 300; easing.type: Easing.InOutQuad }
                        }
                        transform: Translate {
                            y: reminder.shown ? 0 : -12
                            Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                        }
                        onDismissed: root.viewModel.dismissVoiceRest()
                    }

                    FeedbackCard {
                        model: root.viewModel.feedback
                        page: root.viewModel
                        Layout.fillWidth: true
                    }
                }
            }
        }

        ShortcutsHintCard {
            hints: root.viewModel.hints
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 16
            Layout.bottomMargin: 16
        }
    }
}
