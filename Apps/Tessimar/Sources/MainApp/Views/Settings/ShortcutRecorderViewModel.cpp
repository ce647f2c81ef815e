#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QMetaEnum>
#include <QPointer>

#include <MainApp/Views/Settings/ShortcutRecorderViewModel.h>

namespace OrvoKeyboard {

using TessimarCore::KeyboardEventType;
using TessimarCore::KeyboardShortcut;
using TessimarCore::KeyModifiers;

namespace {

const CommonKit::LogCategory shortcutRecorderViewModelLog{QStringLiteral("ShortcutRecorder")};

QString recorderText(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

ShortcutRecorderViewModel::ShortcutRecorderViewModel(Options options,
                                                     KeyDetectionClient::Collaborators detection,
                                                     KeyDetectionClient::Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_client(std::make_unique<KeyDetectionClient>(std::move(detection)))
    , m_sleep(sleep ? std::move(sleep) : KeyDetectionClient::Sleep(CommonKit::sleepFor)) {}

ShortcutRecorderViewModel::~ShortcutRecorderViewModel() {
    for (const CommonKit::TaskHandle& clear : std::as_const(m_pendingClears))
        clear.cancel();
    // The client's callbacks must not reach a half-destroyed recorder while it stops.
    m_client->onRawKeyEvent = nullptr;
    m_client->onStateChanged = nullptr;
}

void ShortcutRecorderViewModel::setShortcut(std::optional<KeyboardShortcut> shortcut) {
    if (m_shortcut == shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT changed();
}

ShortcutRecorderPresentationPolicy::Inputs ShortcutRecorderViewModel::inputs() const {
    return {m_clientState, m_validationResult, m_currentModifiers, m_shortcut.has_value(),
            m_options.allowsEscapeBinding};
}

ShortcutRecorderViewModel::RecorderState ShortcutRecorderViewModel::recorderState() const {
    return RecorderState(Policy::recorderState(inputs()));
}

ShortcutRecorderViewModel::Content ShortcutRecorderViewModel::content() const {
    return Content(Policy::content(inputs()));
}

QString ShortcutRecorderViewModel::clientStateName() const {
    return QString::fromLatin1(QMetaEnum::fromType<ClientState>().valueToKey(int(clientState())));
}

QString ShortcutRecorderViewModel::recorderStateName() const {
    return QString::fromLatin1(QMetaEnum::fromType<RecorderState>().valueToKey(int(recorderState())));
}

QString ShortcutRecorderViewModel::contentName() const {
    return QString::fromLatin1(QMetaEnum::fromType<Content>().valueToKey(int(content())));
}

QString ShortcutRecorderViewModel::shortcutText() const {
    return m_shortcut ? m_shortcut->displayString() : QString();
}

QString ShortcutRecorderViewModel::currentModifiersText() const {
    return KeyboardShortcut::modifiersDisplayString(m_currentModifiers);
}

QString ShortcutRecorderViewModel::helpText() const {
    return Policy::helpText(inputs());
}

bool ShortcutRecorderViewModel::showsMessage() const {
    return Policy::showsMessage(inputs());
}

QString ShortcutRecorderViewModel::message() const {
    return m_validationResult ? m_validationResult->message().value_or(QString()) : QString();
}

bool ShortcutRecorderViewModel::messageIsError() const {
    return m_validationResult && m_validationResult->hasErrors();
}

QString ShortcutRecorderViewModel::preparingText() const {
    return recorderText("settings.shortcuts.recorder.preparing");
}

QString ShortcutRecorderViewModel::recordingText() const {
    return recorderText("settings.shortcuts.recorder.recording");
}

QString ShortcutRecorderViewModel::cancelText() const {
    return recorderText("common.cancel");
}

QString ShortcutRecorderViewModel::cancelHintText() const {
    return recorderText("settings.shortcuts.recorder.cancelHint");
}

void ShortcutRecorderViewModel::click() {
    if (m_clientState == Policy::ClientState::idle)
        startRecording();
    else
        resetRecording();
}

void ShortcutRecorderViewModel::startRecording() {
    m_clientState = Policy::ClientState::preparing;
    m_validationResult.reset();
    if (m_clearErrorTask)
        m_clearErrorTask->cancel();
    m_currentModifiers = {};
    m_maxModifiers = {};
    m_client->onRawKeyEvent = [this](const RawKeyEvent& event) { handleRawKeyEvent(event); };
    m_client->onStateChanged = [this](KeyDetectionLivenessPolicy::State state) { handleState(state); };
    Q_EMIT changed();
    m_client->start(KeyDetectionClient::Mode::full);
}

void ShortcutRecorderViewModel::handleState(KeyDetectionLivenessPolicy::State state) {
    m_clientState = Policy::clientState(state);
    if (m_clientState != Policy::ClientState::ready) {
        m_currentModifiers = {};
        m_maxModifiers = {};
    }
    Q_EMIT changed();
}

void ShortcutRecorderViewModel::resetRecording() {
    m_clientState = Policy::ClientState::idle;
    m_currentModifiers = {};
    m_maxModifiers = {};
    Q_EMIT changed();
    if (m_client->isActive())
        m_client->stop(true);
}

void ShortcutRecorderViewModel::handleRawKeyEvent(const RawKeyEvent& event) {
    if (m_clientState != Policy::ClientState::ready)
        return;
    switch (event.eventType) {
    case KeyboardEventType::keyDown: {
        if (!event.keyCode)
            return;
        if (*event.keyCode == TessimarCore::KeyboardInputEvent::escapeKeyCode &&
            !m_options.allowsEscapeBinding) {
            CommonKit::logInfo(QStringLiteral("ESC pressed, canceling recording"),
                               shortcutRecorderViewModelLog);
            resetRecording();
            return;
        }
        CommonKit::logInfo(QStringLiteral("keyDown - keyCode: %1, KeyModifiers rawValue: %2, description: %3")
                               .arg(*event.keyCode)
                               .arg(event.modifiers.rawValue)
                               .arg(event.modifiers.description()),
                           shortcutRecorderViewModelLog);
        processNewShortcut({event.keyCode, event.modifiers});
        return;
    }
    case KeyboardEventType::flagsChanged: {
        CommonKit::logDebug(QStringLiteral("flagsChanged - KeyModifiers rawValue: %1, description: %2")
                                .arg(event.modifiers.rawValue)
                                .arg(event.modifiers.description()),
                            shortcutRecorderViewModelLog);
        const KeyModifiers before = m_maxModifiers;
        m_maxModifiers.insert(event.modifiers);
        if (m_maxModifiers != before)
            CommonKit::logDebug(
                QStringLiteral("Updated maxModifiers to rawValue: %1").arg(m_maxModifiers.rawValue),
                shortcutRecorderViewModelLog);
        const bool lastReleased = !m_currentModifiers.isEmpty() && event.modifiers.isEmpty();
        const KeyModifiers recorded = m_maxModifiers;
        m_currentModifiers = event.modifiers;
        Q_EMIT changed();
        if (lastReleased) {
            CommonKit::logInfo(
                QStringLiteral("All modifiers released, submitting modifier-only shortcut with rawValue: %1")
                    .arg(recorded.rawValue),
                shortcutRecorderViewModelLog);
            processNewShortcut({std::nullopt, recorded});
        }
        return;
    }
    case KeyboardEventType::keyUp:
        return;
    }
}

void ShortcutRecorderViewModel::processNewShortcut(const KeyboardShortcut& recorded) {
    KeyModifiers modifiers = recorded.requiredModifiers;
    if (m_options.allowsEscapeBinding && recorded.isFunctionKey())
        modifiers.remove(KeyModifiers::fn());
    const KeyboardShortcut candidate{recorded.keyCode, modifiers};
    CommonKit::logInfo(
        QStringLiteral("Captured shortcut - modifiers rawValue: %1, keyCode: %2, displayString: %3")
            .arg(modifiers.rawValue)
            .arg(candidate.keyCode ? QString::number(*candidate.keyCode) : QStringLiteral("nil"))
            .arg(candidate.displayString()),
        shortcutRecorderViewModelLog);
    if (!m_options.onValidate) {
        write(candidate);
        CommonKit::logInfo(QStringLiteral("Shortcut accepted without validation - ") +
                               candidate.displayString(),
                           shortcutRecorderViewModelLog);
        resetRecording();
        return;
    }
    m_validationResult = m_options.onValidate(candidate);
    if (m_validationResult->hasErrors()) {
        CommonKit::logInfo(QStringLiteral("Shortcut validation failed - ") +
                               m_validationResult->errors.join(QStringLiteral(", ")),
                           shortcutRecorderViewModelLog);
        resetRecording();
        scheduleErrorClear();
        return;
    }
    write(candidate);
    CommonKit::logInfo(QStringLiteral("Shortcut accepted and saved - ") + candidate.displayString(),
                       shortcutRecorderViewModelLog);
    resetRecording();
}

void ShortcutRecorderViewModel::write(const KeyboardShortcut& candidate) {
    m_shortcut = candidate;
    Q_EMIT shortcutChanged();
}

void ShortcutRecorderViewModel::scheduleErrorClear() {
    m_pendingClears.removeIf([](const CommonKit::TaskHandle& clear) { return clear.isFinished(); });
    QPointer<ShortcutRecorderViewModel> self(this);
    const KeyDetectionClient::Sleep sleep = m_sleep;
    m_clearErrorTask =
        CommonKit::launch(this, [self, sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleep(errorDisplayDuration, token);
            } catch (const CommonKit::CancelledError&) {
                co_return;
            }
            if (!self || token.isCancelled())
                co_return;
            self->m_validationResult.reset();
            Q_EMIT self->changed();
        });
    m_pendingClears.append(*m_clearErrorTask);
}

} // namespace OrvoKeyboard
