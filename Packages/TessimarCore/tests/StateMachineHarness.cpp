#include "StateMachineHarness.h"

#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>

#include <QCoreApplication>
#include <QMetaObject>

using namespace TessimarCore;

namespace {
QCoro::Task<> waitFor(std::shared_ptr<CommonKit::Completion<bool>> gate) {
    co_await CommonKit::awaitCompletion(gate);
}
} // namespace

StateMachineHarness::StateMachineHarness(Implementer kind, StateMachineConfig config) {
    CommonKit::LogKit::shared().setUnifiedLog(logLines);
    machine = std::make_unique<AppStateMachine>(config);
    machine->setDateProvider([this] { return now; });
    machine->setTimerStarter([this](QTimer& timer) { createdTimers.append(&timer); });
    if (kind == Implementer::scoped) {
        auto scoped = std::make_unique<ScopedRecordingSideEffects>(log);
        machine->setSideEffects(scoped.get());
        implementer = std::move(scoped);
    } else if (kind == Implementer::plain) {
        auto plain = std::make_unique<PlainRecordingSideEffects>(log);
        machine->setSideEffects(plain.get());
        implementer = std::move(plain);
    }
}

StateMachineHarness::~StateMachineHarness() {
    machine.reset();
    implementer.reset();
    runPending();
    CommonKit::LogKit::shared().setUnifiedLog(CommonKit::UnifiedLog::makeSystemLog());
}

QTimer* StateMachineHarness::timer(const QString& name) const {
    for (auto it = createdTimers.crbegin(); it != createdTimers.crend(); ++it) {
        if (*it && (*it)->objectName() == name)
            return *it;
    }
    return nullptr;
}

bool StateMachineHarness::fire(const QString& name) {
    QTimer* pending = timer(name);
    if (!pending)
        return false;
    QMetaObject::invokeMethod(pending, "timeout");
    runPending();
    return true;
}

void StateMachineHarness::runPending() {
    // Each round runs what the previous one queued; no chain in these tests is nearly this long.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QStringList StateMachineHarness::takeCalls() {
    return std::exchange(log->calls, {});
}

bool StateMachineHarness::logged(const QString& message) const {
    const QString suffix = QStringLiteral(" - ") + message;
    return std::any_of(logLines->lines.cbegin(), logLines->lines.cend(),
                       [&](const QString& line) { return line.endsWith(suffix); });
}

void StateMachineHarness::holdAwaitedCalls() {
    m_gate = std::make_shared<CommonKit::Completion<bool>>();
    std::function<QCoro::Task<>()> pause = [gate = m_gate] { return waitFor(gate); };
    if (auto* scoped = dynamic_cast<ScopedRecordingSideEffects*>(implementer.get()))
        scoped->pause = std::move(pause);
    else if (auto* plain = dynamic_cast<PlainRecordingSideEffects*>(implementer.get()))
        plain->pause = std::move(pause);
}

void StateMachineHarness::releaseAwaitedCalls() {
    if (m_gate)
        m_gate->resolve(true);
    runPending();
}

void StateMachineHarness::deleteImplementer() {
    implementer.reset();
}
