import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The transcription card (a TranscriptionSettings and the microphone row): the input device, pausing other
// media while recording, the translation target and the punctuation style as two switches that exclude
// each other.
ColumnLayout {
    id: root
    objectName: "transcriptionSectionContent"
    required property var settings
    readonly property var transcription: settings.transcription

    spacing: 0

    MicrophoneSettingsRowView {
        row: root.settings.microphone
        Layout.fillWidth: true
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "mediaPauseRow"
        title: root.settings.text("settings.autoPauseBackgroundMedia.title")
        subtitle: root.settings.text("settings.autoPauseBackgroundMedia.subtitle")
        SettingsSwitch {
            objectName: "mediaPauseSwitch"
            Accessible.name: root.settings.text("settings.autoPauseBackgroundMedia.title")
            value: root.transcription.autoPauseBackgroundMedia
            onFlipped: wanted => root.transcription.autoPauseBackgroundMedia = wanted
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "translationRow"
        title: root.settings.text("settings.translationLanguage.title")
        subtitle: root.settings.text("settings.translationLanguage.subtitle")
        SettingsPicker {
            objectName: "translationPicker"
            Accessible.name: root.settings.text("settings.translationLanguage.title")
            // The languages' own names, shown as they are.
            options: root.transcription.translationOptions.map(
                         option => ({"label": option.displayName, "value": option.id}))
            value: root.transcription.targetTranslationLanguage
            onChosen: value => root.transcription.targetTranslationLanguage = value
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "replaceWithSpacesRow"
        title: root.settings.text("settings.dictationPunctuation.replaceWithSpaces")
        subtitle: root.settings.text("settings.dictationPunctuation.replaceWithSpaces.subtitle")
        SettingsSwitch {
            objectName: "replaceWithSpacesSwitch"
            Accessible.name: root.settings.text("settings.dictationPunctuation.replaceWithSpaces")
            value: root.transcription.replacePunctuationWithSpaces
            onFlipped: wanted => root.transcription.replacePunctuationWithSpaces = wanted
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "trimRow"
        title: root.settings.text("settings.dictationPunctuation.trimSentenceFinal")
        subtitle: root.settings.text("settings.dictationPunctuation.trimSentenceFinal.subtitle")
        SettingsSwitch {
            objectName: "trimSwitch"
            Accessible.name: root.settings.text("settings.dictationPunctuation.trimSentenceFinal")
            value: root.transcription.trimSentenceFinalPunctuation
            onFlipped: wanted => root.transcription.trimSentenceFinalPunctuation = wanted
        }
    }
}
