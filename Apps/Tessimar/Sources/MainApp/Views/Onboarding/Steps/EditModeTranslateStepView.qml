import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The translation practice: the target language picked here (and stored at once), the suggested sentence
// and three numbered steps; the helper writes the translation into the empty, focused editor.
PracticeFrame {
    id: screen
    objectName: "editModeTranslateStepView"

    instructions: ColumnLayout {
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: screen.viewModel.extras[0]
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Tokens.textSecondary
            }
            ComboBox {
                id: picker
                objectName: "languagePicker"
                model: screen.viewModel.languages
                textRole: "name"
                valueRole: "id"
                currentIndex: screen.viewModel.targetLanguageIndex
                Layout.preferredWidth: 220
                onActivated: index => screen.viewModel.chooseLanguage(valueAt(index))
                // A glyph, not the style's arrow image: the software scene graph keeps that image's
                // texture past the end of the program.
                indicator: Label {
                    x: picker.width - width - picker.rightPadding + 4
                    y: picker.topPadding + (picker.availableHeight - height) / 2
                    text: "\u25BE"
                    color: palette.buttonText
                }
            }
        }
        TrySayingCard {
            Layout.fillWidth: true
            label: screen.viewModel.trySaying
            sample: screen.viewModel.sample
        }
        StepRows {
            Layout.fillWidth: true
            spacing: 8
            rows: screen.viewModel.steps
        }
    }

    windowContent: ScrollView {
        anchors.fill: parent
        anchors.margins: 16
        PracticeField {}
    }
}
