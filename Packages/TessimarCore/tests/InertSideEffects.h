#pragma once

#include <TessimarCore/StateMachine/RecordingAttemptScopedSideEffects.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

// Side effects that do nothing, so that a caller drives a state machine through its states with events
// alone. The machine's observers still see every transition; a subclass overrides what it watches.
class InertSideEffects : public QObject, public TessimarCore::RecordingAttemptScopedSideEffects {
public:
    QCoro::Task<> startRecording(quint64) override { co_return; }
    QCoro::Task<> startRecording(TessimarCore::RecordingAttemptID) override { co_return; }
    QCoro::Task<> stopRecording() override { co_return; }
    void cancelRecording() override {}
    void cancelRecording(const TessimarCore::RecordingAttemptID&) override {}
    QCoro::Task<> startRefining(QString) override { co_return; }
    void cancelRefining() override {}
    QCoro::Task<> insertText(QString) override { co_return; }
    void copyToClipboard(const QString&) override {}
    void playSoundFeedback(const TessimarCore::AppEvent&) override {}
    void showAlert(const QString&) override {}
    void showStartingOverlay() override {}
    void showRecordingOverlay() override {}
    void showInfoOverlay() override {}
    void hideOverlay() override {}
    void showFinishingHint() override {}
    QCoro::Task<> retryFromCachedAudio() override { co_return; }
    void resetSession() override {}
    void resetSession(const TessimarCore::RecordingAttemptID&) override {}
};
