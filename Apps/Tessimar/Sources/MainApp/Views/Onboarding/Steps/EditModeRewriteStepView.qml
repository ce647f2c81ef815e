import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The voice-edit practice: the sample text, selected as the screen appears, is rewritten by a spoken
// instruction; three numbered steps and the suggested instruction guide the user.
PracticeFrame {
    id: screen
    objectName: "editModeRewriteStepView"

    instructions: ColumnLayout {
        spacing: 24
        StepRows {
            Layout.fillWidth: true
            spacing: 16
            rows: screen.viewModel.steps
        }
        TrySayingCard {
            Layout.fillWidth: true
            label: screen.viewModel.trySaying
            sample: screen.viewModel.sample
        }
    }

    windowContent: ScrollView {
        anchors.fill: parent
        anchors.margins: 16
        PracticeField {
            id: editor
            selectAllOnFocus: screen.viewModel.selectAllOnFocus
            // Every showing starts from the sample, whatever the editor held before.
            Component.onCompleted: text = screen.viewModel.initialText
        }
    }
}
