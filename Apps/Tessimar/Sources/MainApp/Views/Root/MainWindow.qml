import QtQuick
import QtQuick.Controls
import CommonUI
import "../Components"

// The main program's one window: the menu bar of its commands over the root content. The scene shows it
// once it is attached to the window controller; closing it only hides it.
ApplicationWindow {
    id: window
    objectName: "main"
    required property var scene
    required property var content
    required property var sidebar
    required property var forceUpdate

    title: scene.title
    // The content's smallest and first size is 1080 by 640, the menu bar stands above it in the window.
    width: 1080
    height: 640 + (menuBar ? menuBar.implicitHeight : 0)
    minimumWidth: 1080
    minimumHeight: 640 + (menuBar ? menuBar.implicitHeight : 0)
    visible: false

    // A menu entry with its key combination at the trailing edge, as desktop menus write it.
    component MenuEntry: SchemeMenuItem {
        id: entry
        contentItem: Item {
            implicitWidth: entryText.implicitWidth + (entryKeys.text.length > 0 ? entryKeys.implicitWidth + 32 : 0)
            implicitHeight: entryText.implicitHeight
            // In the tokens its entry's palette is bound to: a colour read from that palette looped through
            // the palette the text inherits, at every start for each entry.
            Text {
                id: entryText
                objectName: "menuEntryText"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: !entry.enabled ? Tokens.textTertiary : entry.highlighted ? "white" : Tokens.textPrimary
            }
            Label {
                id: entryKeys
                objectName: "menuShortcutText"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: entry.action ? window.scene.shortcutText(entry.action.shortcut) : ""
                font: entry.font
                opacity: 0.6
            }
        }
    }

    menuBar: MainMenuBar {
        objectName: "menuBar"
        SchemeMenu {
            objectName: "applicationMenu"
            title: window.scene.title
            delegate: MenuEntry {}
            Action {
                objectName: "settingsAction"
                text: window.scene.text("menu.settings")
                shortcut: "Ctrl+,"
                onTriggered: window.scene.showSettings()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: window.scene.text("common.quit")
                shortcut: StandardKey.Quit
                onTriggered: window.scene.quit()
            }
        }
        SchemeMenu {
            objectName: "helpMenu"
            title: window.scene.text("menu.help")
            delegate: MenuEntry {}
            Action {
                objectName: "supportAction"
                text: window.scene.text("menu.help.support %@", [window.scene.title])
                onTriggered: window.scene.openSupport()
            }
            Action {
                objectName: "websiteAction"
                text: window.scene.text("menu.help.website %@", [window.scene.title])
                onTriggered: window.scene.openWebsite()
            }
        }
    }

    ContentView {
        anchors.fill: parent
        content: window.content
        sidebar: window.sidebar
        forceUpdate: window.forceUpdate
        pages: window.scene
    }
}
