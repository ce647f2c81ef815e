import QtQuick
import QtQuick.Controls
import CommonUI
import OrvoKeyboard.Onboarding

// The practice field the helper dictates into: plain, in the window's own colours, reserving at least
// `minimumLines` lines, and given the keyboard focus as the screen appears (selecting its text when asked).
TextArea {
    id: field
    objectName: "practiceField"
    property int minimumLines: 1
    property bool selectAllOnFocus: false
    readonly property alias autoFocus: focusRequest

    font.pixelSize: 14
    color: Tokens.textPrimary
    placeholderTextColor: Tokens.textPlaceholder
    wrapMode: TextEdit.Wrap
    background: null
    padding: 0
    implicitHeight: Math.max(contentHeight, fontMetrics.lineSpacing * minimumLines)

    FontMetrics {
        id: fontMetrics
        font: field.font
    }
    OnboardingAutoFocus {
        id: focusRequest
        objectName: "practiceFieldFocus"
        item: field
        selectAllOnFocus: field.selectAllOnFocus
    }
}
