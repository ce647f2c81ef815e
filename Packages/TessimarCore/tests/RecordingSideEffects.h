#pragma once

#include <TessimarCore/StateMachine/AppStateMachineSideEffects.h>
#include <TessimarCore/StateMachine/RecordingAttemptScopedSideEffects.h>

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

// What the side-effect implementers of the state machine tests were asked to do, in order. It outlives
// the implementers, so a test can read it after deleting one.
struct SideEffectLog {
    QStringList calls;
    // Attempts are named A1, A2, ... in the order they are first seen.
    QHash<TessimarCore::RecordingAttemptID, QString> attemptNames;

    QString nameOf(const TessimarCore::RecordingAttemptID& attemptID) {
        if (!attemptNames.contains(attemptID))
            attemptNames.insert(attemptID, QStringLiteral("A%1").arg(attemptNames.size() + 1));
        return attemptNames.value(attemptID);
    }
};

// Records every operation of `Interface`. The awaited operations await `pause` when one is set and then
// record "<call> returned"; they touch nothing of the implementer after the wait, so it may be deleted.
template <typename Interface>
class RecordingSideEffects : public QObject, public Interface {
public:
    explicit RecordingSideEffects(std::shared_ptr<SideEffectLog> sharedLog)
        : log(std::move(sharedLog)) {}

    using Interface::cancelRecording;
    using Interface::resetSession;
    using Interface::startRecording;

    std::shared_ptr<SideEffectLog> log;
    std::function<QCoro::Task<>()> pause;
    // Makes the awaited operations throw, as an implementer must not.
    bool throwFromAwaited = false;

    QCoro::Task<> startRecording(quint64 preparationGeneration) override {
        return awaited(QStringLiteral("startRecording(generation:%1)").arg(preparationGeneration));
    }
    QCoro::Task<> stopRecording() override { return awaited(QStringLiteral("stopRecording")); }
    void cancelRecording() override { record(QStringLiteral("cancelRecording")); }
    QCoro::Task<> startRefining(QString text) override {
        return awaited(QStringLiteral("startRefining(%1)").arg(text));
    }
    void cancelRefining() override { record(QStringLiteral("cancelRefining")); }
    QCoro::Task<> insertText(QString text) override {
        return awaited(QStringLiteral("insertText(%1)").arg(text));
    }
    void processingDidComplete(bool willInsertOutput) override {
        record(QStringLiteral("processingDidComplete(%1)").arg(willInsertOutput ? "true" : "false"));
    }
    void recordingDidLeaveActiveState(quint64 preparationGeneration) override {
        record(QStringLiteral("recordingDidLeaveActiveState(%1)").arg(preparationGeneration));
    }
    void copyToClipboard(const QString& text) override {
        record(QStringLiteral("copyToClipboard(%1)").arg(text));
    }
    void playSoundFeedback(const TessimarCore::AppEvent& event) override {
        record(QStringLiteral("sound(%1)").arg(event.privacySafeLogDescription()));
    }
    void showAlert(const QString& message) override { record(QStringLiteral("showAlert(%1)").arg(message)); }
    void showStartingOverlay() override { record(QStringLiteral("showStartingOverlay")); }
    void showRecordingOverlay() override { record(QStringLiteral("showRecordingOverlay")); }
    void showInfoOverlay() override { record(QStringLiteral("showInfoOverlay")); }
    void hideOverlay() override { record(QStringLiteral("hideOverlay")); }
    void showFinishingHint() override { record(QStringLiteral("showFinishingHint")); }
    QCoro::Task<> retryFromCachedAudio() override { return awaited(QStringLiteral("retryFromCachedAudio")); }
    void resetSession() override { record(QStringLiteral("resetSession")); }

protected:
    void record(const QString& call) { log->calls.append(call); }

    QCoro::Task<> awaited(QString call) {
        record(call);
        if (throwFromAwaited)
            throw std::runtime_error("side effect failed");
        if (!pause)
            co_return;
        const auto waitFor = pause;
        const auto sharedLog = log;
        co_await waitFor();
        sharedLog->calls.append(call + QStringLiteral(" returned"));
    }
};

// A plain implementer: the machine drives it by preparation generations alone.
using PlainRecordingSideEffects = RecordingSideEffects<TessimarCore::AppStateMachineSideEffects>;

// An attempt-scoped implementer, like the helper's session object.
class ScopedRecordingSideEffects
    : public RecordingSideEffects<TessimarCore::RecordingAttemptScopedSideEffects> {
public:
    using RecordingSideEffects::cancelRecording;
    using RecordingSideEffects::RecordingSideEffects;
    using RecordingSideEffects::resetSession;
    using RecordingSideEffects::startRecording;

    void recordingAttemptDidBegin(const TessimarCore::RecordingAttemptID& attemptID) override {
        record(QStringLiteral("recordingAttemptDidBegin(%1)").arg(log->nameOf(attemptID)));
    }
    QCoro::Task<> startRecording(TessimarCore::RecordingAttemptID attemptID) override {
        return awaited(QStringLiteral("startRecording(%1)").arg(log->nameOf(attemptID)));
    }
    void cancelRecording(const TessimarCore::RecordingAttemptID& attemptID) override {
        record(QStringLiteral("cancelRecording(%1)").arg(log->nameOf(attemptID)));
    }
    void resetSession(const TessimarCore::RecordingAttemptID& attemptID) override {
        record(QStringLiteral("resetSession(%1)").arg(log->nameOf(attemptID)));
    }
};
