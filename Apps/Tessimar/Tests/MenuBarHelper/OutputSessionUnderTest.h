#pragma once

#include "ManualCaptureStopClock.h"
#include "ScriptedRecordingOutputMuteWorker.h"

#include <QDBusConnection>

#include <State/MenuBarAppState.h>
#include <memory>

namespace TessimarCore {
class LLMTranscriptionService;
}

namespace OutputTesting {

// Bus names and a shared suite of this test program's own, named after `name` and the process.
void useIdentityOfItsOwn(const QString& name);

// A session-bus connection of its own, under a name never used before in this process.
QDBusConnection privateConnection(const QString& name);

// The file where the stand-in main program notes its launches, and how many it noted.
QString stubMainAppLaunchesFile();
int stubMainAppLaunches();

// An operation on a made-up input of its own, recorded by `dictation`.
OrvoKeyboardHelper::RecordingAudio::Operation operation(const QUuid& id,
                                                        OrvoKeyboardHelper::Dictation* dictation = nullptr,
                                                        quint64 preparationGeneration = 0);

// A session over a scripted output worker, its own helper channel, a capture-stop clock the test moves
// and a quit that only counts; with the given transcription service, or the default one.
struct SessionUnderTest {
    explicit SessionUnderTest(std::shared_ptr<TessimarCore::LLMTranscriptionService> service = nullptr);

    std::shared_ptr<ScriptedRecordingOutputMuteWorker> worker =
        std::make_shared<ScriptedRecordingOutputMuteWorker>();
    std::shared_ptr<ManualCaptureStopClock> clock = std::make_shared<ManualCaptureStopClock>();
    std::shared_ptr<int> quits = std::make_shared<int>(0);
    std::unique_ptr<OrvoKeyboardHelper::MenuBarAppState> session;

    // Makes `current` the session's operation, with its input prepared.
    void begin(const OrvoKeyboardHelper::RecordingAudio::Operation& current);
    bool hasHandle(const QUuid& id) const;
    int count(const QString& call) const { return int(worker->calls.count(call)); }
};

} // namespace OutputTesting
