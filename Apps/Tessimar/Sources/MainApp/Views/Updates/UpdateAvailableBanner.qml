import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The sidebar's notice of an update the updater found, with the button that starts a user's check.
RowLayout {
    id: banner
    required property var viewModel

    spacing: Spacing.sm

    Symbol {
        name: "arrow.up.circle.fill"
        color: Tokens.statusInfo
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
    }
    Label {
        objectName: "updateBannerText"
        Layout.fillWidth: true
        text: banner.viewModel.text("update.recommended.title")
        color: Tokens.textSecondary
        font.pixelSize: 11
        // One line, cut at its end when the sidebar is too narrow for it.
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    // The design system's button, in the colours of either scheme (a stock one stayed light).
    DialogButton {
        objectName: "updateBannerButton"
        text: banner.viewModel.text("common.update")
        font.pixelSize: 11
        topPadding: 4
        bottomPadding: 4
        leftPadding: 10
        rightPadding: 10
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        onClicked: banner.viewModel.update()
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
