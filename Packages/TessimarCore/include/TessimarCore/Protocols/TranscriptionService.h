#pragma once

#include <CommonKit/AsyncChannel.h>
#include <TessimarCore/Protocols/TranscriptionEvent.h>
#include <TessimarCore/Protocols/TranscriptionState.h>

#include <QCoroTask>
#include <QLocale>
#include <QString>

#include <memory>

namespace TessimarCore {

// What the helper's dictation session drives to turn microphone audio into text. Used from the main
// thread.
class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;

    // Starts capturing and transcribing.
    virtual QCoro::Task<> startTranscription() = 0;
    // Stops and returns the final transcript.
    virtual QCoro::Task<QString> stopTranscription() = 0;
    // Abandons the running transcription without a result.
    virtual void cancelTranscription() = 0;
    // The live events of the current session; one reader per stream.
    virtual std::shared_ptr<CommonKit::AsyncChannel<TranscriptionEvent>> events() = 0;
    virtual TranscriptionState state() const = 0;
    // Whether the permission the service needs has been granted.
    virtual bool isAuthorized() const = 0;
    virtual float audioLevel() const = 0;
    virtual QLocale locale() const = 0;
    virtual void setLocale(const QLocale& locale) = 0;
    // Asks for the permission; whether it was granted.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
};

} // namespace TessimarCore
