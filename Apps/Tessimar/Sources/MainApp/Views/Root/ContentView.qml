import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"
import "../Login"

// The root of the main window: the sign-in, the onboarding, the forced update or the sidebar with the
// selected page, as `content` decides, and the recommended-update alert over any of them.
Pane {
    id: root
    objectName: "contentView"
    required property var content
    required property var sidebar
    required property var forceUpdate
    // The models of the pages that take one of their own: `dashboardPage()`, `historyPage()`,
    // `dictionaryPage()`, `onboardingPage()` and `settingsPage()` (the scene).
    required property var pages

    // ContentViewModel.Gate: login, onboarding, forcedUpdate, main.
    readonly property var gatePages: [loginPage, onboardingPage, forcedUpdatePage, mainPage]
    // Each page's file, by the sidebar's raw value; a page gets `content` and `isActive`, except those
    // that get a model of their own from `pageModels`.
    readonly property var tabPages: ({
        "dashboard": "../Dashboard/DashboardView.qml",
        "history": "../History/HistoryView.qml",
        "dictionary": "../Dictionary/DictionaryView.qml",
        "settings": "../Settings/SettingsView.qml"
    })
    readonly property var pageModels: ({
        "dashboard": () => root.pages.dashboardPage(),
        "history": () => root.pages.historyPage(),
        "dictionary": () => root.pages.dictionaryPage(),
        "settings": () => root.pages.settingsPage()
    })
    // The sign-in's model is handed to its page once, when the page is made: the root drops it when the
    // gate moves on, and the page leaves a turn later.
    property var loginModel: null

    implicitWidth: 1080
    implicitHeight: 640
    padding: 0
    background: Rectangle { color: Tokens.backgroundPrimary }

    function showGate() {
        // The page that goes takes its open menus and sheets with it: closed first (OpenPopups).
        OpenPopups.closeWithin(gateLoader.item)
        if (content.gate === 0)
            loginModel = content.login
        gateLoader.sourceComponent = gatePages[content.gate]
    }
    function syncAlert() {
        if (content.showRecommendedAlert)
            recommendedAlert.open()
        else
            recommendedAlert.close()
    }

    Component.onCompleted: {
        showGate()
        // The alert opens in the window, which the root joins after its creation.
        Qt.callLater(syncAlert)
    }

    Connections {
        target: root.content
        function onGateChanged() { root.showGate() }
        function onShowRecommendedAlertChanged() { root.syncAlert() }
    }

    Loader {
        id: gateLoader
        objectName: "gateLoader"
        anchors.fill: parent
    }

    Component {
        id: loginPage
        LoginView { viewModel: root.loginModel }
    }
    Component {
        id: onboardingPage
        Loader {
            objectName: "onboardingPage"
            Component.onCompleted: setSource(Qt.resolvedUrl("../Onboarding/OnboardingView.qml"),
                                             {"viewModel": root.pages.onboardingPage()})
        }
    }
    // The pages a signed-out start does not show are loaded by address, so that the engine compiles them
    // only when one is shown.
    Component {
        id: forcedUpdatePage
        Loader {
            Component.onCompleted: setSource(Qt.resolvedUrl("../Updates/LinuxForceUpdateView.qml"),
                                             {"viewModel": root.forceUpdate})
        }
    }
    Component {
        id: mainPage
        RowLayout {
            objectName: "mainContent"
            spacing: 0
            Loader {
                Layout.fillHeight: true
                Layout.preferredWidth: 220
                Layout.minimumWidth: 200
                Component.onCompleted: setSource(Qt.resolvedUrl("../Sidebar/SidebarView.qml"),
                                                 {"viewModel": root.sidebar})
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Tokens.separator
            }
            Loader {
                id: detailLoader
                objectName: "detailPage"
                // A closed window shows no page: closing it takes the page off the screen as a tab switch
                // does (the scene lets go of its model), and showing the window again brings the selected
                // page back.
                readonly property bool windowShown: Window.visibility !== Window.Hidden
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 500
                function showTab() {
                    OpenPopups.closeWithin(item)
                    const tab = root.sidebar.selectedTab
                    const model = root.pageModels[tab]
                    setSource(Qt.resolvedUrl(root.tabPages[tab]),
                              model ? {"viewModel": model()} : {"content": root.content, "isActive": true})
                }
                Component.onCompleted: if (windowShown) showTab()
                onWindowShownChanged: {
                    if (windowShown) {
                        showTab()
                    } else {
                        OpenPopups.closeWithin(item)
                        setSource("")
                    }
                }
            }
            Connections {
                target: root.sidebar
                function onSelectedTabChanged() {
                    if (detailLoader.windowShown)
                        detailLoader.showTab()
                }
            }
        }
    }

    Dialog {
        id: recommendedAlert
        objectName: "recommendedUpdateAlert"
        // The name a screen reader gives the alert, which shows the title itself.
        title: root.content.text("update.recommended.title")
        header: null
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 24
        background: Rectangle {
            radius: CornerRadius.sheet
            color: Tokens.cardBackground
            border.color: Tokens.separator
        }

        contentItem: ColumnLayout {
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: root.content.text("update.recommended.title")
                color: Tokens.textPrimary
                font.pixelSize: 15
                font.bold: true
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: root.content.text("update.recommended.message")
                color: Tokens.textSecondary
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 8
                spacing: 8
                PopupButton {
                    objectName: "laterButton"
                    text: root.content.text("common.later")
                    onClicked: root.content.postponeRecommendedUpdate()
                }
                PopupButton {
                    objectName: "updateButton"
                    text: root.content.text("common.update")
                    highlighted: true
                    onClicked: root.content.acceptRecommendedUpdate()
                }
            }
        }
    }
}
