#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <MainApp/Services/KeyDetectionLivenessPolicy.h>
#include <MainApp/Services/KeyDetectionTransport.h>
#include <MainApp/Services/RawKeyEvent.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

// One key-detection session from the main program's side (the onboarding's trigger check, the shortcut
// recorder): asks the helper, which monitors the keys, to report them to this program; keeps the
// helper's 3 s lease alive while ready; rotates a session whose answers stopped; asks once for a helper
// restart when none came within 2 s; and gives up 8 s after that. Every message carries the session's
// identifier and protocol version 2; anything else is ignored. Each view owns one client. Main thread only.
class KeyDetectionClient : public QObject {
    Q_OBJECT

public:
    enum class Mode { modifierOnly, full };
    using State = KeyDetectionLivenessPolicy::State;
    // Seconds of a monotonic clock.
    using Now = std::function<double()>;
    // Waits; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    static QString rawValue(Mode mode);
    static constexpr std::chrono::milliseconds tick{100};

    struct Collaborators {
        // Nothing means the preview runtime's client: it reports idle and posts nothing.
        std::shared_ptr<KeyDetectionTransport> transport;
        // Default: the monotonic clock.
        Now now;
        // Default: QUuid::createUuid.
        std::function<QUuid()> makeSessionID;
        // Default: CommonKit::sleepFor.
        Sleep sleep;
        KeyDetectionLivenessPolicy::Configuration configuration;
    };

    explicit KeyDetectionClient(Collaborators collaborators, QObject* parent = nullptr);
    ~KeyDetectionClient() override;

    std::function<void(const QString&)> onModifierStateChanged;
    std::function<void(const RawKeyEvent&)> onRawKeyEvent;
    std::function<void(State)> onStateChanged;

    bool isActive() const { return m_currentSessionID.has_value(); }
    std::optional<QUuid> currentSessionID() const { return m_currentSessionID; }
    std::optional<Mode> mode() const { return m_mode; }
    State state() const { return m_liveness.state; }

    // Begins a session; while one is active it only reports the current state again.
    void start(Mode mode);
    // Ends the session, telling the helper; nothing when inactive.
    void stop();
    // Ends the session, telling the helper when asked to and active; always reports idle.
    void stop(bool sendExit);

private:
    void installObservers(Mode mode);
    void postEnter();
    void postExit();
    void handleReady(const KeyDetectionTransport::Message& message);
    void handleModifier(const KeyDetectionTransport::Message& message);
    void handleRaw(const KeyDetectionTransport::Message& message);
    bool matchesSession(const KeyDetectionTransport::Message& message) const;
    void apply(const KeyDetectionLivenessPolicy::Action& action);
    void report(State state);
    QVariantMap sessionFields() const;
    QCoro::Task<> maintain(CommonKit::CancellationToken token);

    std::shared_ptr<KeyDetectionTransport> m_transport;
    Now m_now;
    std::function<QUuid()> m_makeSessionID;
    Sleep m_sleep;
    KeyDetectionLivenessPolicy m_liveness;
    std::optional<QUuid> m_currentSessionID;
    std::optional<Mode> m_mode;
    QList<KeyDetectionTransport::Token> m_observers;
    std::optional<CommonKit::TaskHandle> m_maintenanceTask;
};

} // namespace OrvoKeyboard
