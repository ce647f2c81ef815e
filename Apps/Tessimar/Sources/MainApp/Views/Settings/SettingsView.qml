import "../Root"

PlaceholderPage {
    objectName: "settingsView"
    titleKey: "sidebar.settings"
}
