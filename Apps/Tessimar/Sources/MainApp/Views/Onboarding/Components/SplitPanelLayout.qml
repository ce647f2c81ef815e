import QtQuick

// The two columns of a split onboarding screen: the left one `leftWidthRatio` and the right one
// `rightWidthRatio` of the width (the ratios are taken as given), both the full height, recomputed
// whenever the width changes. Each column's content is laid out to fill its column.
Item {
    id: root
    property real leftWidthRatio: 0.6
    property real rightWidthRatio: 0.4
    property alias leftContent: leftColumn.data
    property alias rightContent: rightColumn.data

    Item {
        id: leftColumn
        objectName: "leftColumn"
        width: root.width * root.leftWidthRatio
        height: root.height
    }
    Item {
        id: rightColumn
        objectName: "rightColumn"
        x: leftColumn.width
        width: root.width * root.rightWidthRatio
        height: root.height
    }
}
