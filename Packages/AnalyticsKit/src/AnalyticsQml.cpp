#include <AnalyticsKit/AnalyticsQml.h>
#include <AnalyticsKit/AnalyticsViewModifiers.h>

#include <QJSEngine>
#include <QtQml/qqml.h>

namespace AnalyticsKit {

void registerQmlModule() {
    [[maybe_unused]] static const bool once = [] {
        // One instance for every engine of the process (the main window, the helper's overlay and
        // popover), kept by C++.
        qmlRegisterSingletonType<AnalyticsViewModifiers>(
            "AnalyticsKit", 1, 0, "AnalyticsViewModifiers", [](QQmlEngine*, QJSEngine*) -> QObject* {
                static AnalyticsViewModifiers modifiers;
                QJSEngine::setObjectOwnership(&modifiers, QJSEngine::CppOwnership);
                return &modifiers;
            });
        return true;
    }();
}

} // namespace AnalyticsKit
