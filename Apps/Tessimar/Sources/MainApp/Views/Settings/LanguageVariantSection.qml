import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The language-variant card: for each output language with written variants, a row with its picker,
// and a rule under every row but the last.
ColumnLayout {
    id: root
    objectName: "languageVariantSectionContent"
    required property var settings
    readonly property var transcription: settings.transcription

    spacing: 0

    Repeater {
        model: root.transcription.languageVariantRows
        ColumnLayout {
            id: group
            required property var modelData
            Layout.fillWidth: true
            spacing: 0
            SettingsRow {
                objectName: "languageVariantRow-" + group.modelData.id
                title: group.modelData.title
                subtitle: group.modelData.subtitle
                SettingsPicker {
                    objectName: "languageVariantPicker-" + group.modelData.id
                    Accessible.name: group.modelData.title
                    options: group.modelData.options.map(
                                 option => ({"label": root.settings.text(option.key), "value": option.id}))
                    value: root.transcription.languageVariantSelections[group.modelData.id] ?? ""
                    onChosen: value => root.transcription.selectLanguageVariant(group.modelData.id, value)
                }
            }
            SettingsDivider {
                objectName: "languageVariantDivider-" + group.modelData.id
                visible: group.modelData.showsDivider
            }
        }
    }
}
