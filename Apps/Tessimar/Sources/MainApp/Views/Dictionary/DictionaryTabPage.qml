import "../Root"

// The dictionary tab's page in the window. The dictionary page itself (DictionaryView) takes a view model of
// its own, which the scene does not make yet, so the tab shows the placeholder the other tabs show.
PlaceholderPage {
    objectName: "dictionaryView"
    titleKey: "sidebar.dictionary"
}
