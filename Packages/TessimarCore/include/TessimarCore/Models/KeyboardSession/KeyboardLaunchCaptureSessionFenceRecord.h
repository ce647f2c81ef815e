#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The startup-cancellation fence of one capture session in the capture-control outcome document: whether
// its start may still be cancelled during start-up (armed), was cancelled, or has ended. `cancelled` and
// `terminalCommitted` are final; a terminalCommitted record without a mailbox entry is a tombstone.
struct KeyboardLaunchCaptureSessionFenceRecord {
    enum class Reason { startupDismissed, startupTimedOut, reattachDismissed };
    struct Armed {
        friend bool operator==(const Armed&, const Armed&) = default;
    };
    struct Cancelled {
        Reason reason = Reason::startupDismissed;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    struct TerminalCommitted {
        friend bool operator==(const TerminalCommitted&, const TerminalCommitted&) = default;
    };
    // JSON: {"armed":{}}, {"cancelled":{"_0":"startupTimedOut"}}, {"terminalCommitted":{}}.
    using State = std::variant<Armed, Cancelled, TerminalCommitted>;

    std::optional<QString> expectedLaunchId;
    QUuid sessionId;
    // When the record took its present state (or its tombstone was refreshed); expiry counts from it.
    QDateTime createdAt;
    // Present only while armed, once the capturing side accepted the start.
    std::optional<QDateTime> captureAcceptedAt;
    State state = Armed{};

    bool isArmed() const { return std::holds_alternative<Armed>(state); }
    bool isCancelled() const { return std::holds_alternative<Cancelled>(state); }
    bool isTerminalCommitted() const { return std::holds_alternative<TerminalCommitted>(state); }

    static QString rawValue(Reason reason);
    static std::optional<Reason> reasonFromRawValue(const QString& text);

    void write(RecordJsonWriter& writer) const;
    static KeyboardLaunchCaptureSessionFenceRecord read(const RecordJsonReader& reader);
    // Throws CommonKit::DecodingError "Invalid number of keys found, expected one." unless exactly one case
    // name is present.
    static State readState(const RecordJsonReader& reader);

    friend bool operator==(const KeyboardLaunchCaptureSessionFenceRecord&,
                           const KeyboardLaunchCaptureSessionFenceRecord&) = default;
};

} // namespace TessimarCore
