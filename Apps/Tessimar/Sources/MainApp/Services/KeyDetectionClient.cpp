#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>

#include <QElapsedTimer>

#include <MainApp/Services/KeyDetectionClient.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory keyDetectionClientLog{QStringLiteral("KeyDetection")};

double monotonicSeconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

QString KeyDetectionClient::rawValue(Mode mode) {
    return mode == Mode::full ? QStringLiteral("full") : QStringLiteral("modifierOnly");
}

KeyDetectionClient::KeyDetectionClient(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_transport(std::move(collaborators.transport))
    , m_now(collaborators.now ? std::move(collaborators.now) : Now(monotonicSeconds))
    , m_makeSessionID(collaborators.makeSessionID
                          ? std::move(collaborators.makeSessionID)
                          : std::function<QUuid()>([] { return QUuid::createUuid(); }))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor)) {
    m_liveness.configuration = collaborators.configuration;
}

KeyDetectionClient::~KeyDetectionClient() {
    // Released without stop(): the helper's lease runs out by itself.
    if (m_maintenanceTask)
        m_maintenanceTask->cancel();
    if (m_transport) {
        for (const KeyDetectionTransport::Token token : std::as_const(m_observers))
            m_transport->removeObserver(token);
    }
}

void KeyDetectionClient::report(State state) {
    if (onStateChanged)
        onStateChanged(state);
}

QVariantMap KeyDetectionClient::sessionFields() const {
    return KeyDetectionSessionMetadata{*m_currentSessionID,
                                       KeyDetectionSessionMetadata::currentProtocolVersion}
        .userInfo();
}

void KeyDetectionClient::start(Mode mode) {
    if (!m_transport) {
        report(State::idle);
        return;
    }
    if (isActive()) {
        report(m_liveness.state);
        return;
    }
    m_mode = mode;
    m_currentSessionID = m_makeSessionID();
    installObservers(mode);
    m_liveness.start(m_now());
    report(State::preparing);
    postEnter();
    if (m_maintenanceTask)
        m_maintenanceTask->cancel();
    m_maintenanceTask = CommonKit::launch(
        this, [this](CommonKit::CancellationToken token) { return maintain(std::move(token)); });
    CommonKit::logInfo(QStringLiteral("Key detection requested (mode: ") + rawValue(mode) +
                           QStringLiteral(")"),
                       keyDetectionClientLog);
}

void KeyDetectionClient::stop() {
    if (!m_transport || !isActive())
        return;
    stop(true);
}

void KeyDetectionClient::stop(bool sendExit) {
    const bool wasActive = isActive();
    if (m_maintenanceTask) {
        m_maintenanceTask->cancel();
        m_maintenanceTask.reset();
    }
    if (sendExit && wasActive)
        postExit();
    if (m_transport) {
        for (const KeyDetectionTransport::Token token : std::as_const(m_observers))
            m_transport->removeObserver(token);
    }
    m_observers.clear();
    m_currentSessionID.reset();
    m_mode.reset();
    m_liveness.reset();
    report(State::idle);
    CommonKit::logInfo(QStringLiteral("Key detection stopped"), keyDetectionClientLog);
}

void KeyDetectionClient::postEnter() {
    if (!m_currentSessionID || !m_mode || !m_transport)
        return;
    m_transport->post(AppConfig::enterDetectionModeNotification(), rawValue(*m_mode), sessionFields());
}

void KeyDetectionClient::postExit() {
    if (!m_currentSessionID || !m_transport)
        return;
    m_transport->post(AppConfig::exitDetectionModeNotification(), std::nullopt, sessionFields());
}

void KeyDetectionClient::installObservers(Mode mode) {
    const QPointer<KeyDetectionClient> self(this);
    const auto handle = [self](void (KeyDetectionClient::*handler)(const KeyDetectionTransport::Message&)) {
        return [self, handler](const KeyDetectionTransport::Message& message) {
            if (self)
                (self.data()->*handler)(message);
        };
    };
    m_observers.append(m_transport->observe(AppConfig::keyDetectionReadyNotification(),
                                            handle(&KeyDetectionClient::handleReady)));
    m_observers.append(m_transport->observe(AppConfig::modifierKeyStateNotification(),
                                            handle(&KeyDetectionClient::handleModifier)));
    if (mode == Mode::full)
        m_observers.append(m_transport->observe(AppConfig::rawKeyEventNotification(),
                                                handle(&KeyDetectionClient::handleRaw)));
}

bool KeyDetectionClient::matchesSession(const KeyDetectionTransport::Message& message) const {
    const auto metadata = KeyDetectionSessionMetadata::fromUserInfo(message.userInfo);
    return metadata && metadata->sessionID == m_currentSessionID &&
           metadata->protocolVersion == KeyDetectionSessionMetadata::currentProtocolVersion;
}

void KeyDetectionClient::handleReady(const KeyDetectionTransport::Message& message) {
    if (!matchesSession(message) || !message.object)
        return;
    if (*message.object == QLatin1String("busy")) {
        if (m_liveness.state != State::idle)
            m_liveness.didRequestHelperRecovery = true;
        return;
    }
    if (!m_mode || *message.object != rawValue(*m_mode))
        return;
    if (m_liveness.acknowledge(m_now()))
        report(State::ready);
}

void KeyDetectionClient::handleModifier(const KeyDetectionTransport::Message& message) {
    if (m_liveness.state != State::ready || !matchesSession(message) || !message.object)
        return;
    if (onModifierStateChanged)
        onModifierStateChanged(*message.object);
}

void KeyDetectionClient::handleRaw(const KeyDetectionTransport::Message& message) {
    if (m_liveness.state != State::ready || m_mode != Mode::full || !matchesSession(message) ||
        !message.object)
        return;
    if (const std::optional<RawKeyEvent> event = RawKeyEvent::parse(*message.object); event && onRawKeyEvent)
        onRawKeyEvent(*event);
}

void KeyDetectionClient::apply(const KeyDetectionLivenessPolicy::Action& action) {
    if (action.shouldRotateSession) {
        postExit();
        m_currentSessionID = m_makeSessionID();
    }
    if (action.shouldStop) {
        stop(true);
        return;
    }
    if (action.reportedState)
        report(*action.reportedState);
    if (action.shouldRequestHelperRecovery) {
        m_transport->requestHelperRecovery();
        CommonKit::logWarning(QStringLiteral("Requesting bounded Helper recovery for key detection"),
                              keyDetectionClientLog);
    }
    if (action.shouldPostEnter)
        postEnter();
}

QCoro::Task<> KeyDetectionClient::maintain(CommonKit::CancellationToken token) {
    const QPointer<KeyDetectionClient> self(this);
    while (!token.isCancelled()) {
        try {
            co_await m_sleep(tick, token);
        } catch (const CommonKit::CancelledError&) {
            co_return;
        }
        if (token.isCancelled() || !self)
            co_return;
        apply(m_liveness.evaluate(m_now()));
    }
}

} // namespace OrvoKeyboard
