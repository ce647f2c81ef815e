import QtQuick
import QtQuick.Controls

// A settings row's drop-down menu over `options` ([{"label", "value"}]): it shows the entry whose value is
// `value` and reports a choice through `chosen`; what shows follows `value` again afterwards, so a choice
// the model keeps from storing does not stay.
ComboBox {
    id: root
    required property var options
    required property string value
    signal chosen(string value)

    function indexOf(value) {
        for (let index = 0; index < options.length; ++index)
            if (options[index].value === value)
                return index
        return -1
    }

    model: options
    textRole: "label"
    valueRole: "value"
    currentIndex: indexOf(value)
    implicitContentWidthPolicy: ComboBox.WidestText
    // A glyph, not the style's arrow image: the software scene graph keeps that image's texture past
    // the end of the program.
    indicator: Label {
        x: root.mirrored ? root.leftPadding : root.width - width - root.rightPadding + 4
        y: root.topPadding + (root.availableHeight - height) / 2
        text: "\u25BE"
        color: palette.buttonText
    }
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        objectName: "pickerEntry-" + modelData.value
        width: parent ? parent.width : implicitWidth
        text: modelData.label
        highlighted: root.highlightedIndex === index
    }
    popup: SettingsPickerPopup { box: root }
    onActivated: index => {
        root.chosen(root.options[index].value)
        currentIndex = Qt.binding(() => root.indexOf(root.value))
    }
}
