import QtQuick
import CommonUI

// The day's bars: one for each hour from 0 to 23 in a slot of its own, orange with 3-point rounded
// corners, on a scale that ends a little above the tallest bar and hides its axis; under them the hours
// 0, 6, 12, 18 and 23, each centred below its bar, with no tick or grid line. `card` is a
// DailyUsageChartCardViewModel.
Item {
    id: root
    objectName: "usageChart"
    required property var card

    readonly property var labelledHours: [0, 6, 12, 18, 23]
    readonly property real slotWidth: width / 24
    readonly property real plotHeight: height - 16

    // The bar of `hour` as a share of the plot's height; an hour without minutes, or with a value that is
    // not a number, stands at 0.
    function share(hour) {
        const minutes = card.hourlyMinutes[hour]
        return minutes > 0 ? minutes / (card.scaleMaximum * 1.05) : 0
    }

    // The card publishes the values and whether their change animates in one step; reading both here,
    // rather than through two bindings that update in no set order, makes the first animated change
    // animate too.
    Connections {
        target: root.card
        function onChanged() {
            for (let hour = 0; hour < bars.count; ++hour) {
                const bar = bars.itemAt(hour)
                if (!bar)
                    continue
                bar.animates = root.card.animatesChanges
                bar.share = root.share(hour)
            }
        }
    }

    Repeater {
        id: bars
        model: 24
        Rectangle {
            required property int index
            // Set once here and then by the handler above, never bound, so that no binding moves it first.
            property real share: 0
            property alias animates: growth.enabled
            Component.onCompleted: share = root.share(index)
            objectName: "hourBar"
            x: (index + 0.2) * root.slotWidth
            width: root.slotWidth * 0.6
            height: root.plotHeight * share
            y: root.plotHeight - height
            radius: Math.min(3, width / 2, height / 2)
            antialiasing: true
            color: Tokens.statusWarning
            visible: height > 0
            Behavior on share {
                id: growth
                enabled: false
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }
        }
    }

    Repeater {
        model: root.labelledHours
        Text {
            required property int modelData
            objectName: "hourLabel"
            x: (modelData + 0.5) * root.slotWidth - width / 2
            anchors.bottom: parent.bottom
            text: String(modelData)
            font.pixelSize: 10
            color: Tokens.textSecondary
        }
    }
}
