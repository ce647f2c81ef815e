#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoControlSignal.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoErrorCode.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoSessionState.h>

#include <QDateTime>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class KeyboardSessionLock;

// The keyboard session store's assistant records: the one current conversation and the one pending command
// about it. Every public operation runs under the assistant state lock, so a read-decide-write such as the
// conditional update is atomic across both processes; the `Unlocked` forms serve bodies that already hold
// it (the orphan sweep). A conversation read at or after its expiry is dropped, leaving a `clearExpired`
// command unless a `close` of that conversation and writer generation waits. Every write of a conversation
// stores the handed-in revision plus one (wrapping) and the write time. Nothing throws; an undecodable
// record reads as none and keeps its bytes.
class OrvoEchoSessionSlots {
public:
    // A conversation failed by the store expires this long after the failure.
    static constexpr std::chrono::seconds failedSessionLifetime{120};

    OrvoEchoSessionSlots(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                         std::function<QDateTime()> clock, KeyboardSessionLock& orvoEchoStateLock);

    std::optional<OrvoEchoSessionState> loadOrvoEchoSessionState();
    void updateOrvoEchoSessionState(const OrvoEchoSessionState& state);
    // Applies `mutate` to the stored conversation and writes it, only while the conversation, its active
    // turn (two absent ones are equal), its writer generation and, when given, its status match. `mutate`
    // runs under the lock and must call nothing that takes it.
    bool updateOrvoEchoSessionStateIfCurrent(const QUuid& echoSessionId,
                                             const std::optional<QUuid>& echoTurnId,
                                             const QUuid& writerGeneration,
                                             std::optional<OrvoEchoSessionState::Status> expectedStatus,
                                             const std::function<void(OrvoEchoSessionState&)>& mutate);
    void clearOrvoEchoSessionState();
    // Marks the conversation failed while this session's active turn is `echoTurnId`, whatever the writer
    // generation and status; it then expires 120 s later.
    bool failOrvoEchoSessionIfCurrent(const QUuid& echoSessionId, const QUuid& echoTurnId,
                                      OrvoEchoErrorCode errorCode);

    void saveOrvoEchoControlSignal(const OrvoEchoControlSignal& signal);
    // Writes the command only while it addresses the current conversation, turn and writer generation.
    bool saveOrvoEchoControlSignalIfCurrent(const OrvoEchoControlSignal& signal);
    std::optional<OrvoEchoControlSignal> loadOrvoEchoControlSignal();
    void clearOrvoEchoControlSignal();
    // Removes the stored command only when it equals `ifCurrent` in all six fields.
    bool clearOrvoEchoControlSignal(const OrvoEchoControlSignal& ifCurrent);

    std::optional<OrvoEchoSessionState> loadOrvoEchoSessionStateUnlocked();
    std::optional<OrvoEchoControlSignal> loadOrvoEchoControlSignalUnlocked();
    void updateOrvoEchoSessionStateUnlocked(const OrvoEchoSessionState& state);
    void saveOrvoEchoControlSignalUnlocked(const OrvoEchoControlSignal& signal);

private:
    template <typename Body>
    auto locked(Body&& body);

    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    const std::function<QDateTime()> m_clock;
    KeyboardSessionLock& m_lock;
};

} // namespace TessimarCore
