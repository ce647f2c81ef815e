import QtQuick
import QtQuick.Controls

// The body of a step's left column: laid out at the area's height while its own height fits, as the
// step's layout asks (its flexible spaces take what is left), and at its own height, scrolled within the
// area, when it does not (a long translation at the window's smallest size), so that what stands below
// the area (the step's Continue) stays in the window. `body` is one layout; the area's margins are its
// padding.
Flickable {
    id: area
    default property alias body: holder.data
    readonly property Item bodyItem: holder.children.length > 0 ? holder.children[0] : null
    readonly property real viewportHeight: height - topMargin - bottomMargin

    contentWidth: width - leftMargin - rightMargin
    contentHeight: Math.max(viewportHeight, bodyItem ? bodyItem.implicitHeight : 0)
    interactive: contentHeight > viewportHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: interactive
    ScrollBar.vertical: ScrollBar {
        objectName: "stepScrollBar"
        policy: area.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }

    Item {
        id: holder
        width: area.contentWidth
        height: area.contentHeight
    }
}
