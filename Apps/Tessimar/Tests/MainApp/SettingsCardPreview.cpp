#include "SettingsCardPreview.h"

#include <MainApp/Views/MainAppViews.h>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseSettingsCardPreview() {
    Q_INIT_RESOURCE(SettingsCardPreview);
}

TestSupport::PageHarness settingsCardPreview(const QString& component, const QVariantMap& properties,
                                             QSize size) {
    [[maybe_unused]] static const bool once = (initialiseSettingsCardPreview(), true);
    // The card's padding and margins, on each side.
    const int frame = 12 + 8;
    return TestSupport::PageHarness(
        QUrl(QStringLiteral("qrc:/OrvoKeyboardTests/SettingsCardPreview.qml")),
        {{QStringLiteral("component"), OrvoKeyboard::MainAppViews::page(component)},
         {QStringLiteral("properties"), properties}},
        size + QSize(2 * frame, 2 * frame));
}
