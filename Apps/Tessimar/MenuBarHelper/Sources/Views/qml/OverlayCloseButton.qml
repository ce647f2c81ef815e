import QtQuick
import CommonUI

// The "xmark" close button of a card; the whole 24 by 24 square takes the click.
Item {
    id: close
    signal clicked()
    width: 24
    height: 24
    Accessible.role: Accessible.Button
    Accessible.name: overlay.text("common.dismiss")
    Symbol {
        anchors.centerIn: parent
        width: 13
        height: 13
        opacity: 0.6
        name: "xmark"
    }
    TapHandler { onTapped: close.clicked() }
}
