#pragma once

#include "RecordedAnalytics.h"

#include <AnalyticsKit/AnalyticsEvent.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/DictationContext.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/StandInBackEnd.h>

#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <State/MenuBarAppState.h>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace AnalyticsKit {
struct CrashEvent;
} // namespace AnalyticsKit

namespace TessimarCore {
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper::Testing {

// An editor's context with an editable field and a selection.
OrvoKeyboard::DictationContext editorContext();

// The helper's session over a real store, its channel on the session bus, and a fake main program that
// owns the main program's bus name.
struct SavingFixture {
    QTemporaryDir folder;
    std::shared_ptr<OrvoKeyboard::InterProcessChannel> helperChannel;
    OrvoKeyboard::InterProcessChannel mainProgram;
    QSignalSpy mainProgramReceived{&mainProgram, &OrvoKeyboard::InterProcessChannel::received};
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    std::shared_ptr<OrvoKeyboard::ModelContext> context;
    std::shared_ptr<RecordedAnalytics> analytics = std::make_shared<RecordedAnalytics>();
    std::unique_ptr<MenuBarAppState> session;

    // A finished dictation, over the store unless `withStore` is false, with the session's collaborators
    // as `adjust` leaves them. The store's files are in `storeFolder`, else in `folder`.
    explicit SavingFixture(bool withStore = true,
                           const std::function<void(MenuBarAppState::Collaborators&)>& adjust = {},
                           const QString& storeFolder = {});

    bool ready() const { return helperChannel->isRegistered() && mainProgram.isRegistered(); }
    std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> stored() const;
    std::shared_ptr<OrvoKeyboard::TranscriptionRecord>
    insertRecord(const std::function<void(OrvoKeyboard::TranscriptionRecord&)>& change);

    // The identifiers the fake main program was told about, after the posts in flight arrived. Only the
    // record announcements count towards `expected`: the statistics notices the saves post arrive on the
    // same channel, and counting them let a later announcement still in flight go unseen.
    QStringList notifiedIDs(int expected);
    QStringList announcedIDs() const;

    // The dictation outcome events (the session reports other things too).
    QList<AnalyticsKit::AnalyticsEvent> outcomeEvents();
    QStringList eventNames();
};

// The second half of a stop whose recording was stored but whose transcription failed: the service keeps
// the recording as its last audio file. Answers the failure.
std::exception_ptr failStopKeepingRecording(TessimarCore::LLMTranscriptionService& service);

// The saving tests' crash service: prepare() gives the program an identity of its own and points the crash
// reporter at this stand-in, whose reports the tests then read.
class SavingCrashService {
public:
    void prepare();
    qsizetype reportCount() const { return m_service.requests(route).size(); }
    bool waitForReports(int count) { return m_service.waitForRequests(route, count); }
    // The reports received since the `from`th.
    QList<AnalyticsKit::CrashEvent> reportsSince(qsizetype from) const;

private:
    static inline const QString route = QStringLiteral("reports");
    TestSupport::StandInBackEnd m_service;
};

} // namespace OrvoKeyboardHelper::Testing
