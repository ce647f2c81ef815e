#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace TessimarCore {

// The vocabulary of the stop's wait for the streaming final transcript.
struct StreamingASRFinalWait {
    StreamingASRFinalWait() = delete;

    class TimeoutTrigger {
    public:
        enum Value { preCommit, postCommit };

        constexpr TimeoutTrigger(Value value)
            : m_value(value) {}
        constexpr operator Value() const { return m_value; }

        // "pre_commit_timeout" or "post_commit_final_timeout"; nothing for any other text.
        static std::optional<TimeoutTrigger> fromRawValue(const QString& rawValue);
        QString rawValue() const;

    private:
        Value m_value;
    };

    // What the stop reports when its wait for the final transcript passes its deadline.
    struct DeadlineObservation {
        QDateTime deadlineAnchor;
        std::optional<QDateTime> commitSentAt;
        TimeoutTrigger trigger = TimeoutTrigger::preCommit;

        friend bool operator==(const DeadlineObservation&, const DeadlineObservation&) = default;
    };
};

} // namespace TessimarCore
