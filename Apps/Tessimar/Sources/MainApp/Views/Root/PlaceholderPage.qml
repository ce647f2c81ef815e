import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// A page whose content is still to come: its title on the window's background.
Pane {
    id: page
    property var content
    property bool isActive
    property string titleKey
    default property alias extra: column.data

    padding: Spacing.xl
    background: Rectangle { color: Tokens.backgroundPrimary }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: Spacing.md
        Label {
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: page.content ? page.content.text(page.titleKey) : ""
            color: Tokens.textPrimary
            font.pixelSize: 22
            font.bold: true
            elide: Text.ElideRight
        }
    }
}
