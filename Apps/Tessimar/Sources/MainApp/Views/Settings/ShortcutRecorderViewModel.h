#pragma once

#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QList>
#include <QObject>
#include <QString>

#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Views/Settings/ShortcutRecorderPresentationPolicy.h>
#include <MainApp/Views/Settings/ShortcutValidationResult.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

// The shortcut recorder: a button that asks the helper, through a key-detection client of its own, to
// report the keys, and writes the combination pressed into its shortcut. A modifier-only combination is
// taken when the last modifier is released and holds every modifier held since the start; a key is taken
// at its key-down with the modifiers held then. A validation callback may reject the capture (the shortcut
// stays, the button looks rejected for 3 s) or warn (the capture is written, the warning kept until the
// next recording). Only the cancel-key recorder (`allowsEscapeBinding`) records Escape, drops Fn from a
// function key and shows the message under its button; the others end on Escape. Main thread only.
class ShortcutRecorderViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ClientState clientState READ clientState NOTIFY changed)
    Q_PROPERTY(RecorderState recorderState READ recorderState NOTIFY changed)
    Q_PROPERTY(Content content READ content NOTIFY changed)
    // The names of the three above, for the view: "idle", "preparing", "ready"; "idle", "preparing",
    // "recording", "error"; "preparing", "heldModifiers", "recording", "rejected", "placeholder", "shortcut".
    Q_PROPERTY(QString clientStateName READ clientStateName NOTIFY changed)
    Q_PROPERTY(QString recorderStateName READ recorderStateName NOTIFY changed)
    Q_PROPERTY(QString contentName READ contentName NOTIFY changed)
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY changed)
    Q_PROPERTY(QString currentModifiersText READ currentModifiersText NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(bool showsMessage READ showsMessage NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(bool allowsEscapeBinding READ allowsEscapeBinding CONSTANT)
    // Negative: the button takes its natural width.
    Q_PROPERTY(qreal buttonWidth READ buttonWidth CONSTANT)
    Q_PROPERTY(QString preparingText READ preparingText CONSTANT)
    Q_PROPERTY(QString recordingText READ recordingText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString cancelHintText READ cancelHintText CONSTANT)

public:
    using Policy = ShortcutRecorderPresentationPolicy;
    enum class ClientState { idle = int(Policy::ClientState::idle), preparing, ready };
    Q_ENUM(ClientState)
    enum class RecorderState { idle = int(Policy::RecorderState::idle), preparing, recording, error };
    Q_ENUM(RecorderState)
    enum class Content {
        preparing = int(Policy::Content::preparing),
        heldModifiers,
        recording,
        rejected,
        placeholder,
        shortcut
    };
    Q_ENUM(Content)

    using Validate = std::function<ShortcutValidationResult(const TessimarCore::KeyboardShortcut&)>;

    struct Options {
        // Localised by the caller.
        QString placeholder;
        std::optional<qreal> buttonWidth;
        bool allowsEscapeBinding = false;
        // Nothing: every capture is written.
        Validate onValidate;
    };

    static constexpr std::chrono::milliseconds errorDisplayDuration{3000};

    // `detection` builds the recorder's own client (its transport, clock and waits); `sleep` is the wait of
    // the error clear (default CommonKit::sleepFor).
    ShortcutRecorderViewModel(Options options, KeyDetectionClient::Collaborators detection,
                              KeyDetectionClient::Sleep sleep = {}, QObject* parent = nullptr);
    ~ShortcutRecorderViewModel() override;

    const std::optional<TessimarCore::KeyboardShortcut>& shortcut() const { return m_shortcut; }
    // The parent's value; a capture writes it and emits shortcutChanged.
    void setShortcut(std::optional<TessimarCore::KeyboardShortcut> shortcut);
    const std::optional<ShortcutValidationResult>& validationResult() const { return m_validationResult; }
    TessimarCore::KeyModifiers currentModifiers() const { return m_currentModifiers; }
    TessimarCore::KeyModifiers maxModifiers() const { return m_maxModifiers; }
    KeyDetectionClient& client() { return *m_client; }

    ClientState clientState() const { return ClientState(m_clientState); }
    RecorderState recorderState() const;
    Content content() const;
    QString clientStateName() const;
    QString recorderStateName() const;
    QString contentName() const;
    QString shortcutText() const;
    QString currentModifiersText() const;
    QString helpText() const;
    bool showsMessage() const;
    QString message() const;
    bool messageIsError() const;
    QString placeholder() const { return m_options.placeholder; }
    bool allowsEscapeBinding() const { return m_options.allowsEscapeBinding; }
    qreal buttonWidth() const { return m_options.buttonWidth.value_or(-1); }
    QString preparingText() const;
    QString recordingText() const;
    QString cancelText() const;
    QString cancelHintText() const;

    // The button: starts a recording while idle, ends it otherwise.
    Q_INVOKABLE void click();
    Q_INVOKABLE void startRecording();
    // Cancel, a second click, the button leaving the screen, and the end of every capture.
    Q_INVOKABLE void resetRecording();

Q_SIGNALS:
    void changed();
    void shortcutChanged();

private:
    Policy::Inputs inputs() const;
    void handleState(KeyDetectionLivenessPolicy::State state);
    void handleRawKeyEvent(const RawKeyEvent& event);
    void processNewShortcut(const TessimarCore::KeyboardShortcut& recorded);
    void write(const TessimarCore::KeyboardShortcut& candidate);
    void scheduleErrorClear();

    Options m_options;
    std::unique_ptr<KeyDetectionClient> m_client;
    KeyDetectionClient::Sleep m_sleep;
    std::optional<TessimarCore::KeyboardShortcut> m_shortcut;
    Policy::ClientState m_clientState = Policy::ClientState::idle;
    std::optional<ShortcutValidationResult> m_validationResult;
    TessimarCore::KeyModifiers m_currentModifiers;
    TessimarCore::KeyModifiers m_maxModifiers;
    std::optional<CommonKit::TaskHandle> m_clearErrorTask;
    // Every clear still waiting (a newer error does not cancel an older one), cancelled at destruction.
    QList<CommonKit::TaskHandle> m_pendingClears;
};

} // namespace OrvoKeyboard
