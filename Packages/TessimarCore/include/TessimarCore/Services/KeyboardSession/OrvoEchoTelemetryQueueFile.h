#pragma once

#include <CommonKit/FileLock.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryEnvelope.h>

#include <QString>

#include <optional>
#include <type_traits>

namespace TessimarCore {

// The telemetry queue's two files in the group container: the envelope ("orvo_echo_telemetry.json", read in
// at most 65,537 bytes, replaced whole by an atomic write) and its lock file, whose flock is only ever tried,
// never waited for. Stateless; safe from any thread.
class OrvoEchoTelemetryQueueFile {
public:
    static constexpr const char* dataFileName = "orvo_echo_telemetry.json";
    static constexpr const char* lockFileName = "orvo_echo_telemetry.lock";

    struct ReadResult {
        enum class Kind { envelope, missing, corrupt };
        Kind kind;
        std::optional<OrvoEchoTelemetryEnvelope> envelope; // with `envelope`
    };

    // `acquired` carries what the work gave; `busy`: another holder; `failed`: the lock file could not be
    // opened or locked.
    template <typename Value>
    struct Locked {
        enum class Outcome { acquired, busy, failed };
        Outcome outcome;
        std::optional<Value> value;
    };

    OrvoEchoTelemetryQueueFile(QString dataPath, QString lockPath);

    // Runs `work` under the lock when it is free at once.
    template <typename Work>
    Locked<std::invoke_result_t<Work&>> withTelemetryFileLock(Work&& work) const {
        using Result = Locked<std::invoke_result_t<Work&>>;
        try {
            const std::optional<CommonKit::FileLock> lock =
                CommonKit::FileLock::acquire(m_lockPath, CommonKit::FileLock::Wait::nonBlocking);
            if (!lock)
                return {Result::Outcome::busy, std::nullopt};
            return {Result::Outcome::acquired, work()};
        } catch (const CommonKit::FileLockError&) {
            return {Result::Outcome::failed, std::nullopt};
        }
    }

    // `corrupt` for a file that cannot be read (logged), is larger than 65,536 bytes, or holds no envelope.
    ReadResult read() const;
    // False, leaving the file as it was, when the envelope cannot be encoded, needs more than 65,536 bytes
    // or cannot be written (logged).
    bool write(const OrvoEchoTelemetryEnvelope& envelope) const;

private:
    QString m_dataPath;
    QString m_lockPath;
};

} // namespace TessimarCore
