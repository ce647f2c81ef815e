import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import CommonUI
import OrvoKeyboard.History

// One row of a day card: the record's row, the feedback form under it while it is open, and the divider
// to the next row of the card; the card's outline for the row's position lies over all of it.
Item {
    id: root
    objectName: "historyCardRow"
    required property var row
    required property string position
    property bool showsFeedback: false
    property var feedbackForm: null
    onShowsFeedbackChanged: feedbackLoader.sync()
    onFeedbackFormChanged: feedbackLoader.sync()

    implicitHeight: column.implicitHeight

    HistoryCardRowChrome {
        id: chrome
        position: root.position
        width: root.width
        height: root.height
    }

    Column {
        id: column
        width: parent.width

        HistoryRowView {
            width: parent.width
            row: root.row
            // With the form open, the card's bottom corners round under the form.
            backgroundPosition: !root.showsFeedback ? root.position
                              : root.position === "only" ? "first"
                              : root.position === "last" ? "middle" : root.position
        }
        Rectangle {
            objectName: "feedbackDivider"
            visible: feedbackLoader.item !== null
            x: 16
            width: parent.width - 32
            height: 1
            color: Tokens.separatorColor
        }
        // The form keeps the model it was opened with until it is gone.
        Loader {
            id: feedbackLoader
            objectName: "feedbackFormLoader"
            width: parent.width
            visible: item !== null
            function sync() {
                if (root.showsFeedback && root.feedbackForm)
                    setSource(Qt.resolvedUrl("HistoryFeedbackView.qml"), {"viewModel": root.feedbackForm})
                else
                    source = ""
            }
            Component.onCompleted: sync()
        }
        Rectangle {
            objectName: "cardDivider"
            visible: chrome.hasDividerBelow
            x: 16
            width: parent.width - 32
            height: 1
            color: Tokens.separatorColor
        }
    }

    Shape {
        objectName: "cardOutline"
        anchors.fill: parent
        ShapePath {
            strokeColor: Tokens.separatorColor
            strokeWidth: 1
            fillColor: "transparent"
            PathSvg { path: chrome.outlinePath }
        }
    }
}
