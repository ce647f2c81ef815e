#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace TessimarCore {

BackgroundRefinementCoordinator::BackgroundRefinementCoordinator(QObject* parent)
    : BackgroundRefinementCoordinator(
          [](CommonKit::CancellationToken token) { return continuousSleep(std::chrono::seconds(45), token); },
          parent) {}

BackgroundRefinementCoordinator::BackgroundRefinementCoordinator(Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_sleep(std::move(sleep)) {}

BackgroundRefinementCoordinator::~BackgroundRefinementCoordinator() {
    for (Entry& pending : m_entries)
        cancelTasks(pending);
}

void BackgroundRefinementCoordinator::cancelTasks(Entry& pending) {
    pending.receiver.cancel();
    pending.deadline.cancel();
}

BackgroundRefinementCoordinator::Entry* BackgroundRefinementCoordinator::entry(const Ticket& ticket) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&ticket](const Entry& pending) { return pending.ticket == ticket; });
    return found == m_entries.end() ? nullptr : &*found;
}

bool BackgroundRefinementCoordinator::isPending(const Ticket& ticket) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&ticket](const Entry& pending) { return pending.ticket == ticket; });
}

void BackgroundRefinementCoordinator::setAccount(std::optional<QString> accountID) {
    if (accountID == m_accountID)
        return;
    m_accountID = std::move(accountID);
    std::vector<Entry> dropped = std::exchange(m_entries, {});
    for (Entry& pending : dropped)
        cancelTasks(pending);
}

std::optional<BackgroundRefinementCoordinator::Ticket>
BackgroundRefinementCoordinator::reserve(const QString& accountID, const QUuid& attemptID,
                                         const QString& resultID) {
    if (accountID.isEmpty() || m_accountID != accountID || resultID.isEmpty())
        return std::nullopt;
    if (m_entries.size() >= maxPendingTickets)
        return std::nullopt;
    for (const Entry& pending : m_entries) {
        if (pending.ticket.attemptID == attemptID || pending.ticket.resultID == resultID)
            return std::nullopt;
    }
    const Ticket ticket{accountID, attemptID, resultID, QUuid::createUuid()};
    const QPointer<BackgroundRefinementCoordinator> self(this);
    CommonKit::TaskHandle deadline = CommonKit::launch(
        this, [self, ticket, sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            co_await sleep(token); // a cancelled wait throws and ends the task
            if (self && !token.isCancelled())
                self->discard(ticket);
        });
    m_entries.push_back({ticket, {}, false, std::move(deadline), std::nullopt, {}});
    return ticket;
}

bool BackgroundRefinementCoordinator::attach(OutcomeStream stream, const Ticket& ticket) {
    Entry* pending = entry(ticket);
    if (!pending || pending->hasReceiver)
        return false;
    const QPointer<BackgroundRefinementCoordinator> self(this);
    pending->receiver =
        CommonKit::launch(this, [self, ticket, stream](CommonKit::CancellationToken token) -> QCoro::Task<> {
            const std::optional<BackgroundRefinementOutcome> outcome = co_await stream->next(token);
            if (!self || token.isCancelled())
                co_return;
            if (outcome)
                self->receive(*outcome, ticket);
            else
                self->discard(ticket);
        });
    pending->hasReceiver = true;
    return true;
}

void BackgroundRefinementCoordinator::receive(const BackgroundRefinementOutcome& outcome,
                                              const Ticket& ticket) {
    Entry* pending = entry(ticket);
    if (!pending)
        return;
    if (!outcome.isRefined()) {
        discard(ticket);
        return;
    }
    pending->result = outcome.result();
    applyIfReady(ticket);
}

void BackgroundRefinementCoordinator::historySaved(const Ticket& ticket, Apply apply) {
    Entry* pending = entry(ticket);
    if (!pending || pending->apply)
        return;
    pending->apply = std::move(apply);
    applyIfReady(ticket);
}

void BackgroundRefinementCoordinator::applyIfReady(const Ticket& ticket) {
    if (!m_accountID || *m_accountID != ticket.accountID)
        return;
    Entry* pending = entry(ticket);
    if (!pending || !pending->result || !pending->apply)
        return;
    const StreamingRefineResult result = *pending->result;
    const Apply apply = pending->apply;
    discard(ticket);
    apply(result);
}

void BackgroundRefinementCoordinator::discard(const Ticket& ticket) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&ticket](const Entry& pending) { return pending.ticket == ticket; });
    if (found == m_entries.end())
        return;
    Entry removed = std::move(*found);
    m_entries.erase(found);
    cancelTasks(removed);
}

} // namespace TessimarCore
