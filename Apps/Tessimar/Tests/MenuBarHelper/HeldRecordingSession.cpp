#include "HeldRecordingSession.h"

#include "SessionFixture.h"

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/StateMachine/AppEvent.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <Dictation/DictationStart.h>
#include <Dictation/RecordingStartAttemptController.h>
#include <Services/RecordingOutputMuteController.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::RecordingAttemptID;

namespace OrvoKeyboardHelper::Testing {

OrvoKeyboard::DictationContext contextOf(const QString& bundleId) {
    OrvoKeyboard::DictationContext context;
    context.bundleId = bundleId;
    context.appName = bundleId.section(QLatin1Char('.'), -1);
    return context;
}

MenuBarAppState::Collaborators::RecordingInputResolver refuseInput() {
    return [](const QString&, const QUuid&) -> std::optional<TessimarCore::PreparedAudioInput> {
        return std::nullopt;
    };
}

HeldSession::HeldSession(MenuBarAppState::Collaborators::RecordingInputResolver resolver,
                         const std::function<void(MenuBarAppState::Collaborators&)>& adjust) {
    MenuBarAppState::Collaborators collaborators = sessionCollaborators();
    collaborators.recordingInputResolver = std::move(resolver);
    collaborators.recordingContextCollector =
        [collections = collections, bundle = collectedBundleId, field = collectedField](
            bool, OrvoKeyboard::AppConfig::ContextLevel) -> QCoro::Task<OrvoKeyboard::DictationContext> {
        ++*collections;
        OrvoKeyboard::DictationContext context = contextOf(*bundle);
        context.inputContext = *field;
        co_return context;
    };
    collaborators.recordingOutputController = std::make_shared<RecordingOutputMuteController>(worker);
    collaborators.platformAuthenticationCheck = [answer = signedIn, checks = checks]() -> QCoro::Task<bool> {
        ++*checks;
        co_return co_await CommonKit::awaitCompletion(answer);
    };
    collaborators.frontmostBundleIdentifier = [front = frontBundleId] { return *front; };
    if (adjust)
        adjust(collaborators);
    session = makeSession(std::move(collaborators));
    // The machine's own time limits never fire here.
    machine().setTimerStarter([](QTimer&) {});
}

HeldSession::~HeldSession() {
    signedIn->resolve(false);
    const RecordingStartAttemptController& controller = session->starting().attemptController();
    const auto startsEnded = [&] {
        const std::optional<RecordingAttemptID> recorded = controller.recordedAttemptID();
        return !recorded || !controller.startTask(*recorded).has_value();
    };
    QTRY_VERIFY(startsEnded());
    session.reset();
    QCoreApplication::processEvents();
}

void HeldSession::pressAndHoldAtSignIn() {
    const int before = *checks;
    machine().send(AppEvent::PrimaryKeyDown{});
    QTRY_COMPARE(*checks, before + 1);
}

std::shared_ptr<RecordingStart> HeldSession::heldStartWithOperation() {
    pressAndHoldAtSignIn();
    auto start = std::make_shared<RecordingStart>();
    start->attemptID = machine().currentRecordingAttemptID().value();
    start->preparationGeneration = machine().activeRecordingPreparationGeneration().value();
    start->dictation = &session->dictation();
    start->startedOperationID = QUuid::createUuid();
    RecordingAudio::Operation operation;
    operation.id = *start->startedOperationID;
    operation.attemptID = start->attemptID;
    operation.dictation = start->dictation;
    operation.preparationGeneration = start->preparationGeneration;
    session->recordingAudio().setOperation(operation);
    return start;
}

bool HeldSession::finishScheduled(const QUuid& operationID) const {
    return session->recordingAudio().finishHandles().contains(operationID);
}

} // namespace OrvoKeyboardHelper::Testing
