#pragma once

#include <CommonKit/CancellationToken.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

class Dictation;
class PendingContextCollection;

// What one start shares with its local-capture confirmation; captured when the start passed its entry.
// Main thread.
struct RecordingStart {
    TessimarCore::RecordingAttemptID attemptID;
    quint64 preparationGeneration = 0;
    // The dictation the start began.
    QPointer<Dictation> dictation;
    // The start task; cancelled once its attempt is invalidated or finalized.
    CommonKit::CancellationToken task;
    // The audio operation this start recorded, once it has.
    std::optional<QUuid> startedOperationID;
    // The microphone the user chose and the input it resolves to for the operation to be, resolved beside
    // the gates so that capture can start the moment they pass; the resolver's error is kept as it was
    // thrown.
    struct InputResolution {
        std::optional<TessimarCore::PreparedAudioInput> input;
        std::exception_ptr error;
    };
    QUuid operationID;
    QString selectedDeviceUID;
    std::optional<QString> selectedDisplayName;
    QFuture<InputResolution> inputResolution;
    bool localCaptureConfirmed = false;
    // The context reach the user chose and the one the start's context was collected at; the deferred
    // enrichment closes the gap once capture runs.
    OrvoKeyboard::AppConfig::ContextLevel configuredContextLevel = OrvoKeyboard::AppConfig::ContextLevel::off;
    OrvoKeyboard::AppConfig::ContextLevel initialContextLevel = OrvoKeyboard::AppConfig::ContextLevel::off;
    // The context the start still waits for once capture runs: the key-down prefetch it took over or its
    // own fast collection; and the time after which the recording goes on without it.
    std::shared_ptr<PendingContextCollection> pendingContext;
    std::chrono::steady_clock::time_point contextDeadline;
    // Whether the pending context is the prefetch, which counts only for the application in front at the
    // start (`frontmostAtStart`); whether a prefetch of another application was discarded.
    bool pendingContextIsPrefetch = false;
    bool discardedPrefetch = false;
    QString frontmostAtStart;
};

} // namespace OrvoKeyboardHelper
