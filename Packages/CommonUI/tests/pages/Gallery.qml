import QtQuick
import QtQuick.Layouts
import CommonUI

// Every component of the design system on one page, for looking at it light and dark.
Rectangle {
    id: root
    objectName: "gallery"
    width: 720
    height: 560
    color: Tokens.backgroundPrimary

    readonly property bool spacingSame: Spacing.xxs === Spacing.xs
    readonly property bool shadowShared: AppShadow.medium === AppShadow.medium

    component Swatch: ColumnLayout {
        property alias fill: box.color
        property string label
        property alias boxName: box.objectName
        spacing: Spacing.xs
        Rectangle {
            id: box
            Layout.preferredWidth: 96
            Layout.preferredHeight: 48
            radius: CornerRadius.small
            border.color: Tokens.separatorColor
        }
        Text { text: parent.label; color: Tokens.textSecondary; font.pixelSize: 11 }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Spacing.lg
        spacing: Spacing.md

        Text { text: "Design system"; color: Tokens.textPrimary; font.pixelSize: 20; font.weight: Font.DemiBold }
        RowLayout {
            spacing: Spacing.md
            Swatch { boxName: "surfacePanel"; fill: Tokens.surfacePanel; label: "surfacePanel" }
            Swatch { boxName: "surfacePanelWarm"; fill: Tokens.surfacePanelWarm; label: "surfacePanelWarm" }
            Swatch { boxName: "surfacePanelLight"; fill: Tokens.surfacePanelLight; label: "surfacePanelLight" }
            Swatch { boxName: "cardBackground"; fill: Tokens.cardBackground; label: "cardBackground" }
            Swatch { boxName: "fillTertiary"; fill: Tokens.fillTertiary; label: "fillTertiary" }
        }
        RowLayout {
            spacing: Spacing.md
            Repeater {
                model: [Tokens.statusSuccess, Tokens.statusError, Tokens.statusWarning, Tokens.statusInfo,
                        Tokens.brandPrimary, Tokens.brandSecondary]
                Rectangle { width: 40; height: 24; radius: CornerRadius.capsule; color: modelData }
            }
            Text { text: "primary"; color: Tokens.textPrimary }
            Text { text: "secondary"; color: Tokens.textSecondary }
            Text { text: "tertiary"; color: Tokens.textTertiary }
        }
        RowLayout {
            spacing: Spacing.md
            Repeater {
                model: ["checkmark.circle.fill", "xmark.circle.fill", "exclamationmark.triangle.fill",
                        "info.circle.fill", "rectangle.3.group", "clock", "book.closed", "gearshape",
                        "arrow.up.circle", "arrow.up.circle.fill", "mic"]
                Symbol { width: 22; height: 22; name: modelData; color: Tokens.textPrimary }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            Rectangle {
                anchors.fill: parent
                radius: CornerRadius.card
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Tokens.statusInfo }
                    GradientStop { position: 1; color: Tokens.statusSuccess }
                }
            }
            RowLayout {
                anchors.fill: parent
                anchors.margins: Spacing.md
                spacing: Spacing.md
                Repeater {
                    model: [AdaptiveGlass.Glass, AdaptiveGlass.ClearGlass, AdaptiveGlass.TintedGlass]
                    GlassSurface {
                        Layout.preferredWidth: 120
                        Layout.fillHeight: true
                        radius: CornerRadius.medium
                        operation: modelData
                        tint: "red"
                    }
                }
                GlassCircleButton {
                    objectName: "circleButton"
                    contentItem: Symbol { implicitWidth: 16; implicitHeight: 16; name: "xmark"; color: Tokens.textPrimary }
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Rectangle {
                anchors.fill: parent
                radius: CornerRadius.card
                color: Tokens.surfacePanel
            }
            ToastView {
                anchors.left: parent.left
                anchors.right: parent.right
                y: Spacing.md
                type: ToastPresenter.Success
                message: "Saved"
            }
            ToastView {
                anchors.left: parent.left
                anchors.right: parent.right
                y: 80
                type: ToastPresenter.Error
                message: "Could not save the word"
            }
        }
    }
}
