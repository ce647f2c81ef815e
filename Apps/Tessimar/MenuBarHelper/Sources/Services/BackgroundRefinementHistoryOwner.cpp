#include "BackgroundRefinementHistoryOwner.h"

#include <CommonAuth/AccountClient.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>

#include <QPointer>

#include <Services/BackgroundRefinementHistory.h>
#include <Services/BackgroundRefinementReadyStore.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory backgroundRefinementHistoryOwnerLog{QStringLiteral("BackgroundRefinement")};

std::function<void()>& sharedReadyPoster() {
    static std::function<void()> poster;
    return poster;
}

} // namespace

BackgroundRefinementHistoryOwner::BackgroundRefinementHistoryOwner(
    CommonAuth::AccountClient& account, std::shared_ptr<BackgroundRefinementReadyStore> readyStore,
    QObject* parent)
    : QObject(parent)
    , m_coordinator(std::make_unique<TessimarCore::BackgroundRefinementCoordinator>())
    , m_account(account)
    , m_readyStore(std::move(readyStore)) {
    // Each change re-synchronises on a later turn, as an observation would.
    for (const auto signal :
         {&CommonAuth::AccountClient::isLoggedInChanged, &CommonAuth::AccountClient::accountInfoChanged,
          &CommonAuth::AccountClient::currentCredentialGenerationChanged})
        connect(&m_account, signal, this, &BackgroundRefinementHistoryOwner::synchronizeIdentity,
                Qt::QueuedConnection);
    synchronizeIdentity();
}

BackgroundRefinementHistoryOwner::~BackgroundRefinementHistoryOwner() = default;

BackgroundRefinementHistoryOwner& BackgroundRefinementHistoryOwner::shared() {
    static BackgroundRefinementHistoryOwner* const owner = new BackgroundRefinementHistoryOwner(
        CommonAuth::AccountClient::shared(),
        std::make_shared<BackgroundRefinementReadyStore>(OrvoKeyboard::AppConfig::sharedDefaults(), [] {
            if (sharedReadyPoster())
                sharedReadyPoster()();
        }));
    return *owner;
}

void BackgroundRefinementHistoryOwner::setSharedReadyPoster(std::function<void()> postReady) {
    sharedReadyPoster() = std::move(postReady);
}

void BackgroundRefinementHistoryOwner::synchronizeIdentity() {
    const bool loggedIn = m_account.isLoggedIn();
    const std::optional<CommonAuth::AccountInfo> info = loggedIn ? m_account.accountInfo() : std::nullopt;
    const std::optional<QString> accountID = info ? std::optional(info->userId) : std::nullopt;
    const std::optional<QUuid> generation = loggedIn ? m_account.currentCredentialGeneration() : std::nullopt;
    if (accountID == m_accountID && generation == m_credentialGeneration)
        return;
    if (accountID != m_accountID) {
        m_coordinator->setAccount(std::nullopt);
        m_coordinator->setAccount(accountID);
    }
    m_accountID = accountID;
    m_credentialGeneration = generation;
    if (m_readyStore)
        m_readyStore->setIdentity(m_accountID, m_credentialGeneration);
}

bool BackgroundRefinementHistoryOwner::isCurrent(const Delivery& delivery) {
    synchronizeIdentity();
    return m_accountID && delivery.ticket.accountID == *m_accountID && delivery.credentialGeneration &&
           m_credentialGeneration;
}

void BackgroundRefinementHistoryOwner::prepare(OrvoKeyboard::TranscriptionRecord& record,
                                               const Delivery& delivery) {
    if (!isCurrent(delivery)) {
        m_coordinator->discard(delivery.ticket);
        return;
    }
    record.metaUserId = delivery.ticket.accountID;
    record.backgroundRefinementAttemptID = delivery.ticket.attemptID;
    record.backgroundRefinementResultID = delivery.ticket.resultID;
}

void BackgroundRefinementHistoryOwner::saved(const OrvoKeyboard::TranscriptionRecord& record,
                                             const Delivery& delivery,
                                             std::shared_ptr<OrvoKeyboard::ModelContainer> container) {
    const std::optional<BackgroundRefinementHistory::Receipt> receipt =
        BackgroundRefinementHistory::receipt(record);
    if (!isCurrent(delivery) || !receipt) {
        m_coordinator->discard(delivery.ticket);
        return;
    }
    m_coordinator->historySaved(
        delivery.ticket, [owner = QPointer<BackgroundRefinementHistoryOwner>(this), delivery,
                          receipt = *receipt, container](const TessimarCore::StreamingRefineResult& result) {
            if (!owner || !owner->isCurrent(delivery))
                return;
            QString text;
            try {
                text = delivery.validatedAlternative(result);
            } catch (const std::exception&) {
                return;
            }
            // The store write waits for the statistics lock off the event loop.
            CommonKit::launch(
                owner,
                [owner, delivery, receipt, container, text](CommonKit::CancellationToken) -> QCoro::Task<> {
                    bool applied = false;
                    try {
                        applied = co_await BackgroundRefinementHistory::apply(
                            text, receipt, owner ? owner->m_accountID : std::nullopt, container);
                    } catch (const std::exception& error) {
                        CommonKit::logWarning(
                            QStringLiteral("Failed to write late refinement into history record ") +
                                CommonKit::uuidText(receipt.recordID) + QStringLiteral(": ") +
                                CommonKit::describeError(error),
                            backgroundRefinementHistoryOwnerLog);
                    }
                    if (!applied || !owner || !owner->m_readyStore || !owner->m_credentialGeneration)
                        co_return;
                    owner->m_readyStore->publish(
                        receipt.recordID, delivery.ticket.attemptID,
                        {delivery.ticket.resultID, delivery.ticket.accountID, *owner->m_credentialGeneration},
                        text);
                });
        });
}

std::optional<TessimarCore::BackgroundRefinementContext>
BackgroundRefinementHistoryOwner::backgroundRefinementContext() {
    synchronizeIdentity();
    if (!m_accountID || !m_credentialGeneration)
        return std::nullopt;
    return TessimarCore::BackgroundRefinementContext(*m_accountID, m_coordinator.get(),
                                                     m_credentialGeneration);
}

} // namespace OrvoKeyboardHelper
