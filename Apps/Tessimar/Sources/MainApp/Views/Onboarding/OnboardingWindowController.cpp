#include <CommonKit/LogKit.h>
#include <CommonUI/CommonUI.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Views/WindowPlacement.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingWindowController.h>
#include <MainApp/Views/Root/ContentViewModel.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory onboardingWindowControllerLog{QStringLiteral("Onboarding")};

} // namespace

OnboardingWindowController& OnboardingWindowController::shared() {
    static OnboardingWindowController* const controller = new OnboardingWindowController({});
    return *controller;
}

OnboardingWindowController::OnboardingWindowController(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::standardDefaults())
    , m_sharedDefaults(collaborators.sharedDefaults ? std::move(collaborators.sharedDefaults)
                                                    : AppConfig::sharedDefaults())
    , m_preferredLanguages(collaborators.preferredLanguages
                               ? std::move(collaborators.preferredLanguages)
                               : std::function<QStringList()>([] { return QLocale::system().uiLanguages(); }))
    , m_view(std::move(collaborators.view)) {}

OnboardingWindowController::~OnboardingWindowController() {
    delete m_window.data();
}

void OnboardingWindowController::setViewCollaborators(OnboardingViewModel::Collaborators view) {
    m_view = std::move(view);
}

bool OnboardingWindowController::shouldShowOnboarding() const {
    return !m_defaults->boolValue(ContentViewModel::onboardingCompletedKey);
}

QLocale OnboardingWindowController::interfaceLocale() const {
    const std::optional<QString> selected = m_sharedDefaults->string(AppConfig::selectedLanguageKey);
    return QLocale(selected && !selected->isEmpty() ? *selected
                                                    : AppConfig::defaultLanguage(m_preferredLanguages()));
}

void OnboardingWindowController::showOnboarding() {
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
        return;
    }
    CommonKit::logInfo(QStringLiteral("Showing onboarding window from Main App"),
                       onboardingWindowControllerLog);
    m_onboardingState = std::make_unique<OnboardingState>();
    const QPointer<OnboardingWindowController> self(this);
    m_viewModel = std::make_unique<OnboardingViewModel>(
        *m_onboardingState,
        [self] {
            if (self)
                self->completeOnboarding();
        },
        m_view);
    QQmlEngine::setObjectOwnership(m_viewModel.get(), QQmlEngine::CppOwnership);

    CommonUI::registerQmlModule();
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(),
                            MainAppViews::page(QStringLiteral("Onboarding/OnboardingWindow.qml")));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(m_viewModel.get())},
         {QStringLiteral("locale"), QVariant::fromValue(interfaceLocale())}});
    m_window = qobject_cast<QQuickWindow*>(created);
    if (!m_window) {
        delete created;
        CommonKit::logError(QStringLiteral("The onboarding window could not be created: ") +
                                component.errorString(),
                            onboardingWindowControllerLog);
        m_engine.reset();
        m_viewModel.reset();
        return;
    }
    m_window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    const QSize size(AppConfig::windowWidth, AppConfig::windowHeight);
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    WindowPlacement::centreInFreeArea(*m_window, size);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void OnboardingWindowController::completeOnboarding() {
    m_defaults->set(true, ContentViewModel::onboardingCompletedKey);
    CommonKit::logInfo(QStringLiteral("Onboarding completed"), onboardingWindowControllerLog);
    closeWindow();
    Q_EMIT completionChanged();
}

void OnboardingWindowController::resetOnboarding() {
    m_defaults->set(false, ContentViewModel::onboardingCompletedKey);
    closeWindow();
    m_onboardingState.reset();
    CommonKit::logInfo(QStringLiteral("Onboarding reset"), onboardingWindowControllerLog);
    Q_EMIT completionChanged();
}

// Completion comes from a button of the window itself, so the window, its engine and the view model (in
// that order: the items read the model until the engine has gone) are deleted on a later turn.
void OnboardingWindowController::closeWindow() {
    if (m_window)
        m_window->hide();
    std::shared_ptr<QQmlEngine> engine(m_engine.release());
    std::shared_ptr<OnboardingViewModel> viewModel(m_viewModel.release());
    QMetaObject::invokeMethod(
        this,
        [window = std::exchange(m_window, nullptr), engine, viewModel]() mutable {
            delete window.data();
            engine.reset();
            viewModel.reset();
        },
        Qt::QueuedConnection);
}

} // namespace OrvoKeyboard
