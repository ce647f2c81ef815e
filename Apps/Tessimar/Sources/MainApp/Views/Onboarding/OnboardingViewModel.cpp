#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QGuiApplication>
#include <QQmlEngine>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>

namespace OrvoKeyboard {

OnboardingViewModel::OnboardingViewModel(OnboardingState& state, std::function<void()> onComplete,
                                         Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_onComplete(std::move(onComplete))
    , m_analytics(collaborators.analytics ? *collaborators.analytics : AnalyticsKit::Analytics::shared())
    , m_setPracticePresented(collaborators.setPracticePresented
                                 ? std::move(collaborators.setPracticePresented)
                                 : std::function<void(bool)>(AppConfig::setOnboardingPracticePresented))
    , m_stepCollaborators(std::move(collaborators.steps))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor))
    , m_permissions(std::make_unique<OnboardingPermissions>(std::move(collaborators.permissions))) {
    QQmlEngine::setObjectOwnership(m_permissions.get(), QQmlEngine::CppOwnership);
    connect(&m_state, &OnboardingState::currentStepChanged, this, &OnboardingViewModel::stepIndexChanged);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
}

OnboardingViewModel::~OnboardingViewModel() {
    if (m_poll)
        m_poll->cancel();
}

OnboardingStep OnboardingViewModel::currentStep() const {
    return OnboardingSteps::stepAt(m_state.currentStep());
}

QString OnboardingViewModel::stepName() const {
    return OnboardingSteps::name(currentStep());
}

QUrl OnboardingViewModel::stepView() const {
    return MainAppViews::page(QStringLiteral("Onboarding/") + OnboardingSteps::viewFile(currentStep()));
}

bool OnboardingViewModel::showsSkip() const {
    const int index = m_state.currentStep();
    return index >= 0 && index <= OnboardingSteps::lastIndex() && OnboardingSteps::offersSkip(currentStep());
}

QString OnboardingViewModel::productName() const {
    return AppConfig::productName();
}

QString OnboardingViewModel::text(const QString& key, const QStringList& arguments) const {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

void OnboardingViewModel::appeared() {
    if (m_shown)
        return;
    // Every appearance starts at the first step.
    m_state.setCurrentStep(0);
    m_shown = true;
    replaceStepModel();
    recordStepExposure();
    m_permissions->setupPermissionListener();
    m_permissions->launchHelperIfNeeded();
    m_poll = CommonKit::launch(this, [this](CommonKit::CancellationToken token) { return runPoll(token); });
}

void OnboardingViewModel::disappeared() {
    if (!m_shown)
        return;
    m_shown = false;
    m_setPracticePresented(false);
    m_permissions->removePermissionListener();
    if (m_poll)
        m_poll->cancel();
    m_poll.reset();
}

void OnboardingViewModel::stepIndexChanged() {
    if (!m_shown)
        return;
    replaceStepModel();
    recordStepExposure();
}

void OnboardingViewModel::replaceStepModel() {
    if (m_stepModel)
        m_stepModel->deleteLater();
    m_stepModel = OnboardingStepModels::make(currentStep(), m_stepCollaborators, *m_permissions, this);
    if (m_stepModel)
        QQmlEngine::setObjectOwnership(m_stepModel, QQmlEngine::CppOwnership);
    Q_EMIT stepChanged();
}

void OnboardingViewModel::recordStepExposure() {
    const OnboardingStep step = currentStep();
    m_setPracticePresented(OnboardingSteps::isPractice(step));
    for (const AnalyticsKit::AnalyticsEvent& event : m_state.visit(
             m_state.currentStep(), OnboardingSteps::name(step), OnboardingSteps::analyticsID(step)))
        track(event);
}

void OnboardingViewModel::track(const AnalyticsKit::AnalyticsEvent& event) {
    m_analytics.track(event);
}

void OnboardingViewModel::trackCurrent(bool skipped) {
    const OnboardingStep step = currentStep();
    const int index = m_state.currentStep();
    const QString name = OnboardingSteps::name(step);
    track(skipped ? AnalyticsKit::AnalyticsEvent::onboardingStepSkipped(index, name,
                                                                        OnboardingSteps::analyticsID(step))
                  : AnalyticsKit::AnalyticsEvent::onboardingStepCompleted(
                        index, name, OnboardingSteps::analyticsID(step)));
}

void OnboardingViewModel::goNext() {
    if (m_state.currentStep() >= OnboardingSteps::lastIndex())
        return;
    trackCurrent(false);
    m_state.setCurrentStep(m_state.currentStep() + 1);
}

void OnboardingViewModel::goBack() {
    if (m_state.currentStep() > 0)
        m_state.setCurrentStep(m_state.currentStep() - 1);
}

void OnboardingViewModel::skip() {
    trackCurrent(true);
    m_state.setCurrentStep(m_state.currentStep() + 1);
}

void OnboardingViewModel::finish() {
    trackCurrent(false);
    if (m_onComplete)
        m_onComplete();
}

void OnboardingViewModel::applicationDidBecomeActive() {
    if (!m_shown || currentStep() != OnboardingStep::permissions)
        return;
    CommonKit::launch(m_permissions.get(), [permissions = m_permissions.get()](CommonKit::CancellationToken) {
        return permissions->recheckMicrophoneAfterSettings();
    });
}

QCoro::Task<> OnboardingViewModel::tick() {
    const OnboardingStep step = currentStep();
    if (step == OnboardingStep::permissions || step == OnboardingStep::middleMouse)
        co_await m_permissions->pollPermissions();
}

QCoro::Task<> OnboardingViewModel::runPoll(CommonKit::CancellationToken token) {
    const QPointer<OnboardingViewModel> self(this);
    while (!token.isCancelled()) {
        co_await m_sleep(pollInterval, token);
        if (!self)
            co_return;
        co_await tick();
        if (!self)
            co_return;
    }
}

} // namespace OrvoKeyboard
