#pragma once

#include "ScriptedRecordingOutputMuteWorker.h"

#include <CommonKit/Completion.h>
#include <Shared/Models/DictationContext.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QString>
#include <QUuid>

#include <Dictation/RecordingStart.h>
#include <State/MenuBarAppState.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper::Testing {

// A context of the application `bundleId` names, its last part as the name.
OrvoKeyboard::DictationContext contextOf(const QString& bundleId);

// A microphone choice that resolves to no input, so a start that gets this far fails there.
OrvoKeyboardHelper::MenuBarAppState::Collaborators::RecordingInputResolver refuseInput();

// A session whose sign-in check waits until the test answers it, so a start can be held at that point.
struct HeldSession {
    std::shared_ptr<CommonKit::Completion<bool>> signedIn = std::make_shared<CommonKit::Completion<bool>>();
    std::shared_ptr<int> checks = std::make_shared<int>(0);
    std::shared_ptr<ScriptedRecordingOutputMuteWorker> worker =
        std::make_shared<ScriptedRecordingOutputMuteWorker>();
    std::unique_ptr<OrvoKeyboardHelper::MenuBarAppState> session;

    // Contexts the start collects; the application they name is `collectedBundleId`.
    std::shared_ptr<int> collections = std::make_shared<int>(0);
    std::shared_ptr<QString> collectedBundleId =
        std::make_shared<QString>(QStringLiteral("org.example.collected"));
    // The front application the session sees; none when empty.
    std::shared_ptr<QString> frontBundleId = std::make_shared<QString>();

    // The focused field of the contexts the start collects; none when absent.
    std::shared_ptr<std::optional<OrvoKeyboard::InputContext>> collectedField =
        std::make_shared<std::optional<OrvoKeyboard::InputContext>>();

    explicit HeldSession(
        OrvoKeyboardHelper::MenuBarAppState::Collaborators::RecordingInputResolver resolver = refuseInput(),
        const std::function<void(OrvoKeyboardHelper::MenuBarAppState::Collaborators&)>& adjust = {});
    // Held starts run to their end before the session goes, so no start is left suspended: a current one is
    // refused at the sign-in gate.
    ~HeldSession();
    TessimarCore::AppStateMachine& machine() const { return session->stateMachine(); }

    // Presses the key and waits until the start is held at the sign-in check.
    void pressAndHoldAtSignIn();
    // A start held at the sign-in check, as its confirmation sees it, with an audio operation recorded.
    std::shared_ptr<OrvoKeyboardHelper::RecordingStart> heldStartWithOperation();
    bool finishScheduled(const QUuid& operationID) const;
};

} // namespace OrvoKeyboardHelper::Testing
