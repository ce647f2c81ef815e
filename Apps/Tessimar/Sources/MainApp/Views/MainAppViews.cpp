#include <AnalyticsKit/AnalyticsQml.h>

#include <QDir>
#include <QtQml/qqml.h>

#include <MainApp/Views/Components/WindowExposure.h>
#include <MainApp/Views/Dashboard/TextEditLineClamp.h>
#include <MainApp/Views/Dictionary/DictionaryRowViewModel.h>
#include <MainApp/Views/History/HistoryCardRowChrome.h>
#include <MainApp/Views/Login/LogoBars.h>
#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/Components/WrappingLayout.h>
#include <MainApp/Views/Onboarding/OnboardingAutoFocus.h>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseMainAppViews() {
    Q_INIT_RESOURCE(MainAppViews);
}

namespace OrvoKeyboard::MainAppViews {

void initialiseResources() {
    [[maybe_unused]] static const bool once = [] {
        initialiseMainAppViews();
        // The view modifiers every page may report its appearance and taps through.
        AnalyticsKit::registerQmlModule();
        // The dashboard's selectable preview, which each preview makes its own.
        qmlRegisterType<TextEditLineClamp>("OrvoKeyboard.Dashboard", 1, 0, "TextEditLineClamp");
        // Each row of the dictionary's word list makes its own.
        qmlRegisterType<DictionaryRowViewModel>("OrvoKeyboard.Dictionary", 1, 0, "DictionaryRowViewModel");
        qmlRegisterType<LogoBars>("OrvoKeyboard.Login", 1, 0, "LogoBars");
        qmlRegisterType<WrappingLayout>("OrvoKeyboard.Onboarding", 1, 0, "WrappingLayout");
        qmlRegisterType<OnboardingAutoFocus>("OrvoKeyboard.Onboarding", 1, 0, "OnboardingAutoFocus");
        // The pages' animations run while their window can be seen.
        qmlRegisterUncreatableType<WindowExposure>("OrvoKeyboard.Components", 1, 0, "WindowExposure",
                                                   QStringLiteral("WindowExposure is attached to an item"));
        // Each row of the history's day cards makes its own.
        qmlRegisterType<HistoryCardRowChrome>("OrvoKeyboard.History", 1, 0, "HistoryCardRowChrome");
        return true;
    }();
}

QUrl page(const QString& relativePath) {
    initialiseResources();
    return QUrl(QStringLiteral("qrc:/OrvoKeyboard/") + relativePath);
}

} // namespace OrvoKeyboard::MainAppViews
