#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppRuntime.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/OnboardingStep.h>
#include <MainApp/Views/Onboarding/OnboardingStepModels.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace AnalyticsKit {
class Analytics;
}

namespace OrvoKeyboard {

class OnboardingState;

// The onboarding view's model, one per appearance of the view: the router over the shared state (which
// step shows, with its model and whether the toolbar offers skip), the forward, back, skip and finish
// moves with their analytics events, the exposure record with the practice flag the helper reads, the
// permission state with its once-a-second poll on the permissions and middle-mouse steps, and the re-check
// when the program becomes active. A step's model is made afresh each time the step becomes current, so a
// step shown again starts from its initial state. Main thread only.
class OnboardingViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(OrvoKeyboard::OnboardingState* state READ state CONSTANT)
    Q_PROPERTY(OrvoKeyboard::OnboardingPermissions* permissions READ permissions CONSTANT)
    // The current step's case name ("micTest"), its view and its model (none for steps without one).
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QUrl stepView READ stepView NOTIFY stepChanged)
    Q_PROPERTY(QObject* stepModel READ stepModel NOTIFY stepChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY stepChanged)
    Q_PROPERTY(QString productName READ productName CONSTANT)

public:
    // Waits; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    static constexpr std::chrono::milliseconds pollInterval{1000};

    struct Collaborators {
        // Default Analytics::shared().
        AnalyticsKit::Analytics* analytics = nullptr;
        // Writes the practice flag; default AppConfig::setOnboardingPracticePresented.
        std::function<void(bool)> setPracticePresented;
        OnboardingPermissions::Collaborators permissions;
        OnboardingStepModels::Collaborators steps;
        // The poll's waits; default CommonKit::sleepFor.
        Sleep sleep;
    };

    // `onComplete` runs when the user finishes the last step; the owner decides what that means.
    OnboardingViewModel(OnboardingState& state, std::function<void()> onComplete, Collaborators collaborators,
                        QObject* parent = nullptr);
    ~OnboardingViewModel() override;

    OnboardingState* state() const { return &m_state; }
    OnboardingPermissions* permissions() const { return m_permissions.get(); }
    OnboardingStep currentStep() const;
    QString stepName() const;
    QUrl stepView() const;
    QObject* stepModel() const { return m_stepModel; }
    bool showsSkip() const;
    QString productName() const;

    // The view came on screen: back to the first step, its exposure, the status listener, the helper's
    // launch and the poll.
    Q_INVOKABLE void appeared();
    // The view went: the practice flag goes off, the listener and the poll stop.
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void goNext();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void skip();
    // The ready step's button.
    Q_INVOKABLE void finish();
    // The program became active (followed from the desktop by default).
    void applicationDidBecomeActive();
    // One tick of the poll.
    QCoro::Task<> tick();

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;

Q_SIGNALS:
    void stepChanged();

private:
    void stepIndexChanged();
    void recordStepExposure();
    void replaceStepModel();
    void track(const AnalyticsKit::AnalyticsEvent& event);
    void trackCurrent(bool skipped);
    QCoro::Task<> runPoll(CommonKit::CancellationToken token);

    OnboardingState& m_state;
    std::function<void()> m_onComplete;
    AnalyticsKit::Analytics& m_analytics;
    std::function<void(bool)> m_setPracticePresented;
    OnboardingStepModels::Collaborators m_stepCollaborators;
    Sleep m_sleep;
    std::unique_ptr<OnboardingPermissions> m_permissions;
    bool m_shown = false;
    std::optional<CommonKit::TaskHandle> m_poll;
    // The shown step's model; an earlier one goes a turn later, after the view that showed it.
    QPointer<QObject> m_stepModel;
};

} // namespace OrvoKeyboard
