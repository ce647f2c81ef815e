#pragma once

#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace CommonAuth {
class AccountClient;
}

namespace OrvoKeyboard {
class ModelContainer;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

class BackgroundRefinementReadyStore;

// Ties late refinements to the signed-in account: it owns the helper's one coordinator, supplies the
// context a dictation asks for early raw text with, marks a new record as waiting, and hands the
// coordinator the step that writes the late text into the saved record and publishes it under the current
// credential generation. A change of account (or a sign-out) drops every pending ticket; a renewed
// credential of the same account keeps them, since their records still belong to that account (the helper
// follows a sign-in some time after it, often while the first dictation's refinement is on its way).
// Main thread.
class BackgroundRefinementHistoryOwner : public QObject {
    Q_OBJECT

public:
    using Delivery = TessimarCore::StopTranscriptionResult::EarlyRawDelivery;

    // Without a ready store nothing is published.
    BackgroundRefinementHistoryOwner(CommonAuth::AccountClient& account,
                                     std::shared_ptr<BackgroundRefinementReadyStore> readyStore,
                                     QObject* parent = nullptr);
    ~BackgroundRefinementHistoryOwner() override;

    // The helper's owner: the process's account client and a ready store on the shared settings that
    // posts its message through `postReady` (set once at start-up).
    static BackgroundRefinementHistoryOwner& shared();
    static void setSharedReadyPoster(std::function<void()> postReady);

    TessimarCore::BackgroundRefinementCoordinator& coordinator() { return *m_coordinator; }

    // The delivery's account is the one signed in.
    bool isCurrent(const Delivery& delivery);
    // Marks the record (saved by the caller) when the delivery is current, else discards its ticket.
    void prepare(OrvoKeyboard::TranscriptionRecord& record, const Delivery& delivery);
    // After the record's first save: registers the late write, or discards the ticket.
    void saved(const OrvoKeyboard::TranscriptionRecord& record, const Delivery& delivery,
               std::shared_ptr<OrvoKeyboard::ModelContainer> container);
    // None without a signed-in account and generation: the dictation then runs without a late refinement.
    std::optional<TessimarCore::BackgroundRefinementContext> backgroundRefinementContext();

    std::optional<QString> accountID() const { return m_accountID; }
    std::optional<QUuid> credentialGeneration() const { return m_credentialGeneration; }

private:
    void synchronizeIdentity();

    std::unique_ptr<TessimarCore::BackgroundRefinementCoordinator> m_coordinator;
    CommonAuth::AccountClient& m_account;
    std::shared_ptr<BackgroundRefinementReadyStore> m_readyStore;
    std::optional<QString> m_accountID;
    std::optional<QUuid> m_credentialGeneration;
};

} // namespace OrvoKeyboardHelper
