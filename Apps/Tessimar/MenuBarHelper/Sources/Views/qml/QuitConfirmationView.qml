import QtQuick
import QtQuick.Layouts
import CommonUI

// The quit question on a card of the design system: the product's mark, the question whole and its
// explanation, then Cancel, which has the focus so Return answers it, and the red Quit. Escape cancels.
// Every text and the answer go through `question`, a QuitConfirmationWindow.
Rectangle {
    id: root
    objectName: "quitConfirmation"
    width: 360
    height: column.implicitHeight + 2 * Spacing.lg
    color: Tokens.cardBackground
    border.width: 1
    border.color: Tokens.separatorColor

    // From the focused button, which leaves Escape to its parents.
    Keys.onEscapePressed: question.answer(false)

    ColumnLayout {
        id: column
        x: Spacing.lg
        y: Spacing.lg
        width: parent.width - 2 * Spacing.lg
        spacing: Spacing.sm

        Rectangle {
            Layout.bottomMargin: Spacing.xs
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            color: Tokens.brandPrimary
            Symbol {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "mic.fill"
                color: "white"
            }
        }
        Text {
            objectName: "quitTitle"
            Layout.fillWidth: true
            text: question.title
            color: Tokens.textPrimary
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "quitMessage"
            Layout.fillWidth: true
            text: question.message
            color: Tokens.textSecondary
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Spacing.md
            spacing: Spacing.sm
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "quitCancel"
                text: question.cancelTitle
                focus: true
                onClicked: question.answer(false)
            }
            DialogButton {
                objectName: "quitConfirm"
                text: question.quitTitle
                destructive: true
                onClicked: question.answer(true)
            }
        }
    }
}
