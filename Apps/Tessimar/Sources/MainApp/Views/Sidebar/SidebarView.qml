import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Updates"

// The sidebar of the signed-in window: the header with the logo, the name and the version, one row per
// page, and the bottom bar with the update banner and the helper row.
Rectangle {
    id: root
    objectName: "sidebarView"
    required property var viewModel

    implicitWidth: 220
    color: Tokens.backgroundTertiary

    Component.onCompleted: viewModel.setOnScreen(true)
    Component.onDestruction: viewModel.setOnScreen(false)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "sidebarHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 2 * Spacing.md
            color: Tokens.materials[Material.Bar]
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: Spacing.md
                spacing: 6
                Symbol {
                    objectName: "appLogo"
                    source: "qrc:/OrvoKeyboard/Images/MenuBarIcon.svg"
                    color: Tokens.brandPrimary
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                }
                Label {
                    objectName: "appName"
                    text: root.viewModel.appName
                    color: Tokens.textPrimary
                    font.pixelSize: 13
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.preferredWidth: implicitWidth
                    Layout.minimumWidth: 40
                }
                Rectangle {
                    objectName: "versionCapsule"
                    radius: height / 2
                    color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b, 0.1)
                    implicitWidth: versionLabel.implicitWidth + 12
                    implicitHeight: versionLabel.implicitHeight + 4
                    Label {
                        id: versionLabel
                        objectName: "versionText"
                        anchors.centerIn: parent
                        text: root.viewModel.versionText
                        color: Tokens.textSecondary
                        font.pixelSize: 11
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }

        ListView {
            id: pages
            objectName: "sidebarPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: Spacing.sm
            clip: true
            spacing: 2
            model: root.viewModel.tabs
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool selected: root.viewModel.selectedTab === modelData.rawValue
                objectName: "sidebarRow-" + modelData.rawValue
                // A screen reader names the entry by its page.
                Accessible.name: modelData.title
                width: ListView.view.width - 2 * Spacing.sm
                x: Spacing.sm
                height: 32
                padding: 0
                leftPadding: Spacing.sm
                onClicked: root.viewModel.select(modelData.rawValue)
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Rectangle {
                    radius: CornerRadius.small
                    color: row.selected ? Qt.rgba(Tokens.brandPrimary.r, Tokens.brandPrimary.g,
                                                  Tokens.brandPrimary.b, 0.18)
                                        : row.hovered ? Tokens.fillTertiary : "transparent"
                }
                contentItem: RowLayout {
                    spacing: Spacing.sm
                    Symbol {
                        name: row.modelData.symbol
                        color: row.selected ? Tokens.brandPrimary : Tokens.textSecondary
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    Label {
                        text: row.modelData.title
                        color: Tokens.textPrimary
                        font.pixelSize: 13
                        font.bold: row.selected
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
        }

        // The bottom bar.
        Rectangle {
            objectName: "sidebarBottomBar"
            Layout.fillWidth: true
            implicitHeight: bottomBar.implicitHeight
            color: Tokens.materials[Material.Bar]
            ColumnLayout {
                id: bottomBar
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0
                Rectangle {
                    objectName: "bottomDivider"
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Tokens.separator
                }
                UpdateAvailableBanner {
                    objectName: "updateBanner"
                    viewModel: root.viewModel
                    Layout.fillWidth: true
                    Layout.leftMargin: Spacing.md
                    Layout.rightMargin: Spacing.md
                    Layout.topMargin: visible ? Spacing.sm : 0
                    Layout.bottomMargin: visible ? Spacing.sm : 0
                    opacity: root.viewModel.showsUpdateBanner ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                }
                Rectangle {
                    objectName: "secondDivider"
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Tokens.separator
                    opacity: root.viewModel.showsSecondDivider ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                }
                HelperStatusView {
                    objectName: "helperStatusRow"
                    sidebar: root.viewModel
                    Layout.fillWidth: true
                    Layout.leftMargin: Spacing.md
                    Layout.rightMargin: Spacing.md
                    Layout.topMargin: visible ? Spacing.sm : 0
                    Layout.bottomMargin: visible ? Spacing.sm : 0
                }
            }
        }
    }
}
