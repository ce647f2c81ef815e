import "../Root"

PlaceholderPage {
    objectName: "dashboardView"
    titleKey: "sidebar.dashboard"
}
