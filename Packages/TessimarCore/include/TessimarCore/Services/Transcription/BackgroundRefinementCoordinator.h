#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Models/BackgroundRefinementOutcome.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace TessimarCore {

// Joins a server refinement that finishes after its raw text was delivered early with the saving of that
// dictation's history record: whichever of the two comes second applies the refined text, exactly once,
// while the ticket still belongs to the signed-in account. A ticket waits at most 45 s. Main thread only;
// its tasks hold it weakly.
class BackgroundRefinementCoordinator final : public QObject {
    Q_OBJECT

public:
    struct Ticket {
        QString accountID;
        QUuid attemptID;
        QString resultID;
        QUuid id;
        friend bool operator==(const Ticket&, const Ticket&) = default;
    };

    using OutcomeStream = std::shared_ptr<CommonKit::AsyncChannel<BackgroundRefinementOutcome>>;
    // Applies the refined result to the saved history record.
    using Apply = std::function<void(const StreamingRefineResult&)>;
    // How long a ticket may wait; a cancelled wait throws.
    using Sleep = std::function<QCoro::Task<>(CommonKit::CancellationToken)>;

    static constexpr int maxPendingTickets = 2;

    explicit BackgroundRefinementCoordinator(QObject* parent = nullptr);
    explicit BackgroundRefinementCoordinator(Sleep sleep, QObject* parent = nullptr);
    ~BackgroundRefinementCoordinator() override;

    std::optional<QString> account() const { return m_accountID; }
    // Binds to an account; a different one (or none) drops every pending ticket.
    void setAccount(std::optional<QString> accountID);
    // A ticket for a dictation of the bound account, unless its ids are empty or already pending or two
    // tickets are pending.
    std::optional<Ticket> reserve(const QString& accountID, const QUuid& attemptID, const QString& resultID);
    // Waits for the first outcome of the stream; false for an unknown ticket or a second stream.
    bool attach(OutcomeStream stream, const Ticket& ticket);
    void receive(const BackgroundRefinementOutcome& outcome, const Ticket& ticket);
    // The history record exists; the first apply operation of a ticket wins.
    void historySaved(const Ticket& ticket, Apply apply);
    void discard(const Ticket& ticket);

    bool isPending(const Ticket& ticket) const;
    int pendingCount() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        Ticket ticket;
        CommonKit::TaskHandle receiver;
        bool hasReceiver = false;
        CommonKit::TaskHandle deadline;
        std::optional<StreamingRefineResult> result;
        Apply apply;
    };

    Entry* entry(const Ticket& ticket);
    void applyIfReady(const Ticket& ticket);
    static void cancelTasks(Entry& entry);

    std::optional<QString> m_accountID;
    std::vector<Entry> m_entries;
    Sleep m_sleep;
};

} // namespace TessimarCore
