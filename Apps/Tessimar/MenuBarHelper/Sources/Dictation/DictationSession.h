#pragma once

#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>
#include <TessimarCore/StateMachine/RecordingMode.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <Dictation/Dictation.h>
#include <Dictation/RecordingAudio.h>
#include <Dictation/SessionCollaborators.h>
#include <Models/LastSuccessfulTranscription.h>
#include <Overlay/OverlayPresenter.h>
#include <Statistics/LifetimeStatistics.h>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class InterProcessChannel;
class ModelContext;
} // namespace OrvoKeyboard

namespace TessimarCore {
class AppStateMachine;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class DictationCancellation;
class DictationCapture;
class DictationCompletion;
class DictationContexts;
class DictationEditSelection;
class DictationHistorySaving;
class DictationInsertion;
class DictationRefinement;
class DictationRetry;
class DictationStart;
class DictationStop;
class ProcessingAttempts;
class SessionDictionary;
class VersionEnforcement;

// What the steps of a dictation see of the session that runs them: what it was built with and the parts it
// owns, the current dictation, the other steps, and the observable state they write. The session
// implements it; the steps never see the session's own type, so the session stands above them. Main
// thread.
class DictationSession {
public:
    static constexpr double recordingDurationLimitSeconds = 599.0;

    // A pointer to the session that reads as null once the session (and with it every step) is gone: what
    // a step holds across a suspension.
    class Pointer {
    public:
        explicit Pointer(DictationSession& session)
            : m_object(&session.sessionObject())
            , m_session(&session) {}
        explicit operator bool() const { return !m_object.isNull(); }
        DictationSession* operator->() const { return m_object ? m_session : nullptr; }

    private:
        QPointer<QObject> m_object;
        DictationSession* m_session;
    };

    // The object whose lifetime is the session's.
    virtual QObject& sessionObject() = 0;

    // ---- What the session was built with, and its parts ----
    // Every default in place.
    virtual const SessionCollaborators& collaborators() const = 0;
    virtual TessimarCore::AppStateMachine& stateMachine() const = 0;
    virtual TessimarCore::LLMTranscriptionService& transcriptionService() const = 0;
    virtual OrvoKeyboard::InterProcessChannel& channel() const = 0;
    virtual LifetimeStatistics& lifetimeStatistics() const = 0;
    virtual OverlayPresenter& overlayPresenter() const = 0;
    virtual ProcessingAttempts& processingAttempts() const = 0;
    virtual SessionDictionary& dictionary() const = 0;
    virtual VersionEnforcement& versionEnforcement() const = 0;
    virtual RecordingAudio& recordingAudio() const = 0;

    // ---- The current dictation ----
    virtual Dictation& dictation() const = 0;
    // Whether `dictation` is still the current one: a step that suspended goes on only then.
    virtual bool isCurrent(const QPointer<Dictation>& dictation) const = 0;
    // A recording starts: a new dictation takes the current one's place.
    virtual Dictation& beginDictation() = 0;
    // Cancelling the processing hands the current dictation on to a successor that keeps the retry's
    // material.
    virtual void continueDictationAfterCancelledProcessing() = 0;
    // Ends what the attempt ending (none: whatever is current) left in the session.
    virtual void
    resetSessionState(const std::optional<TessimarCore::RecordingAttemptID>& endingAttemptID) = 0;

    // ---- The steps ----
    virtual DictationStart& starting() const = 0;
    virtual DictationCapture& capture() const = 0;
    virtual DictationContexts& contexts() const = 0;
    virtual DictationStop& stopping() const = 0;
    virtual DictationEditSelection& editSelection() const = 0;
    virtual DictationRefinement& refinement() const = 0;
    virtual DictationCompletion& completion() const = 0;
    virtual DictationInsertion& insertion() const = 0;
    virtual DictationHistorySaving& historySaving() const = 0;
    virtual DictationCancellation& cancellation() const = 0;
    virtual DictationRetry& retry() const = 0;

    // ---- State the steps read and write ----
    virtual const QString& transcribedText() const = 0;
    virtual void setTranscribedText(QString value) = 0;
    virtual const std::optional<QString>& errorMessage() const = 0;
    virtual void setErrorMessage(std::optional<QString> value) = 0;
    virtual const TessimarCore::TranslationLanguage& translationLanguage() const = 0;
    virtual void setTranslationLanguage(TessimarCore::TranslationLanguage value) = 0;
    virtual const std::optional<LastSuccessfulTranscription>& lastSuccessfulTranscription() const = 0;
    virtual void setLastSuccessfulTranscription(std::optional<LastSuccessfulTranscription> value) = 0;
    // None until the store is attached.
    virtual const std::shared_ptr<OrvoKeyboard::ModelContext>& modelContext() const = 0;
    virtual const TessimarCore::OutputMode& currentMode() const = 0;
    virtual const std::optional<TessimarCore::RecordingMode>& lastStableRecordingMode() const = 0;

protected:
    DictationSession() = default;
    DictationSession(const DictationSession&) = delete;
    DictationSession& operator=(const DictationSession&) = delete;
    ~DictationSession() = default;
};

} // namespace OrvoKeyboardHelper
