import "../Root"

PlaceholderPage {
    objectName: "historyView"
    titleKey: "sidebar.history"
}
