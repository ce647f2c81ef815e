import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The settings page: its title over a rule, then the cards in a scrolling column (account, usage,
// general, transcription, language variants, shortcuts, about, data controls), and the interface
// language's restart question. Every state comes from `viewModel` (a SettingsViewModel).
Rectangle {
    id: root
    objectName: "settingsView"
    required property var viewModel

    implicitWidth: 840
    implicitHeight: 640
    color: Tokens.groupedBackground

    // Scrolls the column so that the card named `name` sits at the top (as far as the column allows).
    function scrollTo(name: string): bool {
        for (let index = 0; index < sections.children.length; ++index) {
            const section = sections.children[index]
            if (section.objectName === name) {
                const flickable = scroll.contentItem
                flickable.contentY = Math.max(0, Math.min(section.y + sections.y,
                                                          flickable.contentHeight - flickable.height))
                return true
            }
        }
        return false
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "pageHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            text: root.viewModel.text("settings.title")
            font.pixelSize: 28
            font.weight: Font.DemiBold
            color: Tokens.textPrimary
            elide: Text.ElideRight
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Tokens.separatorColor
        }

        ScrollView {
            id: scroll
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Item {
                width: scroll.availableWidth
                implicitHeight: sections.implicitHeight + 64

                ColumnLayout {
                    id: sections
                    x: 32
                    y: 32
                    width: parent.width - 64
                    spacing: 24

                    SettingsSection {
                        objectName: "accountSection"
                        icon: "person.crop.circle"
                        title: root.viewModel.text("settings.account")
                        AccountSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "usageSection"
                        icon: "chart.bar"
                        title: root.viewModel.text("settings.usage.title")
                        UsageStatsSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "generalSection"
                        icon: "gearshape"
                        title: root.viewModel.text("settings.general")
                        GeneralSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "transcriptionSection"
                        icon: "mic"
                        title: root.viewModel.text("settings.transcription.title")
                        TranscriptionSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "languageVariantSection"
                        icon: "globe"
                        title: root.viewModel.text("settings.languageVariant.title")
                        LanguageVariantSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "shortcutsSection"
                        icon: "keyboard"
                        title: root.viewModel.text("settings.shortcuts.title")
                        ShortcutsSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "aboutSection"
                        icon: "info.circle"
                        title: root.viewModel.text("settings.about")
                        AboutSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                    SettingsSection {
                        objectName: "dataControlsSection"
                        icon: "hand.raised"
                        title: root.viewModel.text("settings.dataControls")
                        DataControlsSection { settings: root.viewModel; Layout.fillWidth: true }
                    }
                }
            }
        }
    }

    SettingsAlert {
        objectName: "languageRestartAlert"
        shown: root.viewModel.languageRestart.showRestartAlert
        title: root.viewModel.text("settings.language.restart.title")
        message: root.viewModel.text("settings.language.restart.message")
        cancelText: root.viewModel.text("settings.language.restart.later")
        confirmText: root.viewModel.text("settings.language.restart.now")
        destructive: false
        onConfirmed: root.viewModel.languageRestart.restartNow()
        onDismissed: root.viewModel.languageRestart.restartLater(root.viewModel.general.selectedLanguage)
    }

    SettingsAlert {
        objectName: "languageRestartFailedAlert"
        shown: root.viewModel.languageRestart.showRestartFailedAlert
        title: root.viewModel.text("settings.language.restartFailed.title")
        message: root.viewModel.text("settings.language.restartFailed.message")
        cancelText: root.viewModel.text("common.ok")
        destructive: false
        onDismissed: root.viewModel.languageRestart.dismissRestartFailed()
    }
}
