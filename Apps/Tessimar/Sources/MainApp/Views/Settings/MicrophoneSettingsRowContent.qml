import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// Lays a microphone presentation out (MicrophoneSettingsPresentation::toVariantMap): the title, the
// device picker and the caption of the device a recording would use. No state of its own: a choice is
// reported through `chosen`.
Control {
    id: root
    objectName: "microphoneSettingsRowContent"
    required property var presentation
    required property string title

    signal chosen(string uid)

    topPadding: 14
    leftPadding: 38
    bottomPadding: 14
    rightPadding: 16

    contentItem: ColumnLayout {
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            Label {
                id: title
                objectName: "title"
                text: root.title
                font.pixelSize: 14
                // The design system's colours, not the style's palette: a control built while the dark
                // scheme is on gets the style's light palette from Qt 6.4, which made this text dark on
                // the dark card.
                color: Tokens.textPrimary
            }
            Item {
                Layout.fillWidth: true
            }
            // The line is as tall as the title; the taller picker overhangs it evenly, so the caption
            // stands under the title as the other rows' descriptions do, not under the picker.
            Item {
                implicitWidth: Math.min(260, picker.implicitWidth)
                implicitHeight: title.implicitHeight
                ComboBox {
                    id: picker
                    objectName: "devicePicker"
                    Accessible.name: root.title
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    model: root.presentation.entries
                    textRole: "name"
                    valueRole: "uid"
                    currentIndex: root.presentation.currentIndex
                    // A glyph, not the style's arrow image: the software scene graph keeps that image's
                    // texture past the end of the program.
                    indicator: Label {
                        x: picker.mirrored ? picker.leftPadding : picker.width - width - picker.rightPadding + 4
                        y: picker.topPadding + (picker.availableHeight - height) / 2
                        text: "\u25BE"
                        color: palette.buttonText
                    }
                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        width: parent ? parent.width : implicitWidth
                        text: modelData.name
                        enabled: modelData.enabled
                        highlighted: picker.highlightedIndex === index
                    }
                    popup: SettingsPickerPopup { box: picker }
                    onActivated: index => {
                        const entry = root.presentation.entries[index]
                        if (entry.enabled)
                            root.chosen(entry.uid)
                        // The stored choice decides what shows, also after a refused pick.
                        currentIndex = Qt.binding(() => root.presentation.currentIndex)
                    }
                }
            }
        }

        Label {
            objectName: "caption"
            Layout.fillWidth: true
            text: root.presentation.caption
            font.pixelSize: 12
            color: root.presentation.needsAttention ? "#f09a37" : Tokens.textSecondary
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.name: text
            ToolTip.visible: captionHover.hovered
            ToolTip.text: text
            HoverHandler {
                id: captionHover
            }
        }
    }
}
