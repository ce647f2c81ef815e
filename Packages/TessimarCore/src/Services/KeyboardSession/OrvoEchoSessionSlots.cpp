#include "SuiteRecords.h"

#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoSessionSlots.h>

namespace TessimarCore {
namespace {

namespace Keys = KeyboardSessionKeys;
using Command = OrvoEchoControlSignal::Command;
using Role = OrvoEchoSessionState::VisibleItemRole;

bool addresses(const OrvoEchoSessionState& state, const QUuid& echoSessionId,
               const std::optional<QUuid>& echoTurnId, const QUuid& writerGeneration) {
    return state.echoSessionId == echoSessionId && state.activeTurnId == echoTurnId &&
           state.writerGeneration == writerGeneration;
}

} // namespace

template <typename Body>
auto OrvoEchoSessionSlots::locked(Body&& body) {
    return m_lock.run(CaptureControlLockAcquisition::blocking, std::forward<Body>(body));
}

OrvoEchoSessionSlots::OrvoEchoSessionSlots(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                           std::function<QDateTime()> clock,
                                           KeyboardSessionLock& orvoEchoStateLock)
    : m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_lock(orvoEchoStateLock) {}

std::optional<OrvoEchoSessionState> OrvoEchoSessionSlots::loadOrvoEchoSessionStateUnlocked() {
    std::optional<OrvoEchoSessionState> state =
        SuiteRecords::load<OrvoEchoSessionState>(*m_defaults, Keys::orvoEchoSessionState);
    const QDateTime now = m_clock();
    if (!state || !state->isExpired(now))
        return state;
    m_defaults->removeObject(QLatin1String(Keys::orvoEchoSessionState));
    const std::optional<OrvoEchoControlSignal> waiting = loadOrvoEchoControlSignalUnlocked();
    const bool closeWaits = waiting && waiting->command == Command::close &&
                            waiting->echoSessionId == state->echoSessionId &&
                            waiting->writerGeneration == state->writerGeneration;
    if (!closeWaits)
        saveOrvoEchoControlSignalUnlocked({state->echoSessionId, state->activeTurnId, Command::clearExpired,
                                           state->revision, state->writerGeneration, now});
    m_defaults->synchronize();
    return std::nullopt;
}

std::optional<OrvoEchoControlSignal> OrvoEchoSessionSlots::loadOrvoEchoControlSignalUnlocked() {
    return SuiteRecords::load<OrvoEchoControlSignal>(*m_defaults, Keys::orvoEchoControlSignal);
}

void OrvoEchoSessionSlots::updateOrvoEchoSessionStateUnlocked(const OrvoEchoSessionState& state) {
    OrvoEchoSessionState written = state;
    written.revision = state.revision + 1; // unsigned: the largest value wraps to 0
    written.updatedAt = m_clock();
    SuiteRecords::save(*m_defaults, Keys::orvoEchoSessionState, written);
}

void OrvoEchoSessionSlots::saveOrvoEchoControlSignalUnlocked(const OrvoEchoControlSignal& signal) {
    SuiteRecords::save(*m_defaults, Keys::orvoEchoControlSignal, signal);
}

std::optional<OrvoEchoSessionState> OrvoEchoSessionSlots::loadOrvoEchoSessionState() {
    return locked([&] { return loadOrvoEchoSessionStateUnlocked(); }).value_or(std::nullopt);
}

void OrvoEchoSessionSlots::updateOrvoEchoSessionState(const OrvoEchoSessionState& state) {
    locked([&] {
        updateOrvoEchoSessionStateUnlocked(state);
        return true;
    });
}

bool OrvoEchoSessionSlots::updateOrvoEchoSessionStateIfCurrent(
    const QUuid& echoSessionId, const std::optional<QUuid>& echoTurnId, const QUuid& writerGeneration,
    std::optional<OrvoEchoSessionState::Status> expectedStatus,
    const std::function<void(OrvoEchoSessionState&)>& mutate) {
    return locked([&] {
               std::optional<OrvoEchoSessionState> state = loadOrvoEchoSessionStateUnlocked();
               if (!state || !addresses(*state, echoSessionId, echoTurnId, writerGeneration) ||
                   (expectedStatus && state->status != *expectedStatus))
                   return false;
               mutate(*state);
               updateOrvoEchoSessionStateUnlocked(*state);
               return true;
           })
        .value_or(false);
}

void OrvoEchoSessionSlots::clearOrvoEchoSessionState() {
    locked([&] {
        SuiteRecords::remove(*m_defaults, Keys::orvoEchoSessionState);
        return true;
    });
}

bool OrvoEchoSessionSlots::failOrvoEchoSessionIfCurrent(const QUuid& echoSessionId, const QUuid& echoTurnId,
                                                        OrvoEchoErrorCode errorCode) {
    return locked([&] {
               std::optional<OrvoEchoSessionState> state = loadOrvoEchoSessionStateUnlocked();
               if (!state || state->echoSessionId != echoSessionId || state->activeTurnId != echoTurnId)
                   return false;
               state->visibleText = state->promptText;
               state->visibleRole = state->promptText ? Role::user : Role::none;
               state->replyText.reset();
               state->webSearchUsed.reset();
               state->isComplete = true;
               state->status = OrvoEchoSessionState::Status::failed;
               state->errorCode = errorCode;
               state->expiresAt = m_clock().addSecs(failedSessionLifetime.count());
               updateOrvoEchoSessionStateUnlocked(*state);
               return true;
           })
        .value_or(false);
}

void OrvoEchoSessionSlots::saveOrvoEchoControlSignal(const OrvoEchoControlSignal& signal) {
    locked([&] {
        saveOrvoEchoControlSignalUnlocked(signal);
        return true;
    });
}

bool OrvoEchoSessionSlots::saveOrvoEchoControlSignalIfCurrent(const OrvoEchoControlSignal& signal) {
    return locked([&] {
               const std::optional<OrvoEchoSessionState> state = loadOrvoEchoSessionStateUnlocked();
               if (!state ||
                   !addresses(*state, signal.echoSessionId, signal.echoTurnId, signal.writerGeneration))
                   return false;
               saveOrvoEchoControlSignalUnlocked(signal);
               return true;
           })
        .value_or(false);
}

std::optional<OrvoEchoControlSignal> OrvoEchoSessionSlots::loadOrvoEchoControlSignal() {
    return locked([&] { return loadOrvoEchoControlSignalUnlocked(); }).value_or(std::nullopt);
}

void OrvoEchoSessionSlots::clearOrvoEchoControlSignal() {
    locked([&] {
        SuiteRecords::remove(*m_defaults, Keys::orvoEchoControlSignal);
        return true;
    });
}

bool OrvoEchoSessionSlots::clearOrvoEchoControlSignal(const OrvoEchoControlSignal& ifCurrent) {
    return locked([&] {
               if (loadOrvoEchoControlSignalUnlocked() != ifCurrent)
                   return false;
               SuiteRecords::remove(*m_defaults, Keys::orvoEchoControlSignal);
               return true;
           })
        .value_or(false);
}

} // namespace TessimarCore
