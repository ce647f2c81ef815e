import QtQuick
import CommonUI
import OrvoKeyboard.Dashboard

// Plain text cut to its first `maximumLineCount` lines that the user can still select and copy: a drag
// selects, Ctrl+C copies, Ctrl+A selects the whole text, and the selection goes when the edit loses the
// focus. When more lines follow, an ellipsis of the text's colour ends the last line shown, on a patch of
// `backdrop` over the letters it takes the place of.
Item {
    id: root
    property alias text: edit.text
    property alias font: edit.font
    property alias color: edit.color
    property alias maximumLineCount: clamp.maximumLineCount
    property alias lineSpacing: clamp.lineSpacing
    // The colour behind the text, which the ellipsis stands on.
    property color backdrop: "transparent"
    readonly property alias truncated: clamp.truncated
    readonly property alias selectedText: edit.selectedText
    readonly property alias edit: edit

    implicitHeight: Math.ceil(clamp.shownHeight)
    clip: true

    TextEdit {
        id: edit
        width: root.width
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: false
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectionColor: Qt.alpha(Tokens.brandPrimary, 0.3)
        selectedTextColor: color
    }

    TextEditLineClamp {
        id: clamp
        document: edit.textDocument
    }

    Rectangle {
        id: ellipsis
        objectName: "previewEllipsis"
        readonly property rect line: clamp.lastShownLine
        // Right after the last letter shown; when no room is left there, over the last letters, from the
        // left edge of the first one it needs, so that no letter shows in part.
        readonly property real start: {
            if (line.x + line.width + dots.width <= root.width)
                return line.x + line.width
            const middle = line.y + line.height / 2
            let position = edit.positionAt(root.width - dots.width, middle)
            let left = edit.positionToRectangle(position).x
            while (position > 0 && left + dots.width > root.width)
                left = edit.positionToRectangle(--position).x
            return left
        }
        visible: clamp.truncated
        x: start
        y: line.y
        width: root.width - start
        height: line.height
        color: root.backdrop
        Text {
            id: dots
            text: "\u2026"
            font: edit.font
            color: edit.color
        }
    }
}
