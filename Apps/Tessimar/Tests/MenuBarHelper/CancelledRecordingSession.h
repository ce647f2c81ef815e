#pragma once

#include "LiveDictationSession.h"
#include "RecordedAnalytics.h"
#include "RefineStandIn.h"

#include <CommonKit/Completion.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A dictating session (the transcription service on the speech, storage and LLM stand-ins, the refine
// stand-in) over a real store in a folder of its own, whose recordings the test can cancel.
class CancelledRecordingSession {
public:
    // The session talks to the main program through `channel` when one is given, else it stays off the bus.
    explicit CancelledRecordingSession(std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel = nullptr);
    ~CancelledRecordingSession();

    OrvoKeyboardHelper::MenuBarAppState& session() const { return dictation->session(); }
    TessimarCore::AppStateMachine& machine() const { return dictation->machine(); }
    StopTesting::StopHarness& harness() const { return dictation->harness; }

    // Holds the key, captures `bytes` of 16 kHz PCM and cancels with Escape; false when no recording ran.
    bool recordAndCancel(qint64 bytes);
    // Advances until the cancelled recording's save left the offer's material pending.
    bool waitForSavedMaterial();
    // Stored files wait until the test opens the gate it gets here; the next save waits on the next gate.
    std::shared_ptr<CommonKit::Completion<bool>> holdNextFileSave();
    // An Ogg encoder that fails, so recordings are stored as WAV.
    void failOggEncoding();
    // The records of the store, read afresh.
    std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> stored() const;
    // Names the program's bundle `name` plus the process id, in the keyring's shared group, so saved
    // records encrypt their fields with a key of their own.
    static void useTestBundle(const QString& name);
    // Every value `transcribedText` took.
    QStringList transcribedTexts;

    QTemporaryDir folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    std::shared_ptr<OrvoKeyboard::ModelContext> context;
    std::shared_ptr<RecordedAnalytics> analytics = std::make_shared<RecordedAnalytics>();
    RefineService refine;
    std::unique_ptr<LiveDictationSession> dictation;

private:
    void installFileSaver();

    std::vector<std::shared_ptr<CommonKit::Completion<bool>>> m_gates;
    std::size_t m_nextGate = 0;
    bool m_failOgg = false;
};
