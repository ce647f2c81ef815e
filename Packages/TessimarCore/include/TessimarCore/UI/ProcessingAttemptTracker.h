#pragma once

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace TessimarCore {

// Which processing attempt is current and when it began, so a delayed action can tell whether it still
// belongs to it.
class ProcessingAttemptTracker {
public:
    struct Attempt {
        QUuid id;
        QDateTime startedAt;
        friend bool operator==(const Attempt&, const Attempt&) = default;
    };

    Attempt begin(const QDateTime& at);
    Attempt ensureStarted(const QDateTime& at);
    bool owns(const QUuid& id, const QDateTime& startedAt) const;
    void end() { m_current.reset(); }
    const std::optional<Attempt>& current() const { return m_current; }

private:
    std::optional<Attempt> m_current;
};

} // namespace TessimarCore
