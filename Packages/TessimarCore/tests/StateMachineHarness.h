#pragma once

#include "RecordingSideEffects.h"

#include <CommonKit/UnifiedLog.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

namespace CommonKit {
template <typename T>
class Completion;
}

namespace TessimarCore {
// How QTest prints a state in a failed comparison.
inline char* toString(const AppState& state) {
    return qstrdup(state.privacySafeLogDescription().toUtf8().constData());
}
} // namespace TessimarCore

// The lines logged while a harness exists.
class CapturingLog : public CommonKit::UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString&, const QString& line) override { lines.append(line); }
    QStringList lines;
};

// A state machine on a clock the test moves, with an implementer that records its calls. Its timers are
// real QTimers that the harness does not start: a test reads their intervals and fires them on demand.
class StateMachineHarness {
public:
    enum class Implementer { scoped, plain, none };

    explicit StateMachineHarness(Implementer implementer = Implementer::scoped,
                                 TessimarCore::StateMachineConfig config = {});
    ~StateMachineHarness();
    StateMachineHarness(const StateMachineHarness&) = delete;
    StateMachineHarness& operator=(const StateMachineHarness&) = delete;

    void advance(std::chrono::milliseconds by) { now = now.addMSecs(by.count()); }
    // The newest timer of that name that the machine still holds, or null.
    QTimer* timer(const QString& name) const;
    // Emits the timeout of that timer, then runs what it queued.
    bool fire(const QString& name);
    // Runs the work queued on the event loop: side-effect tasks, timer events, resumed awaits.
    static void runPending();
    // The calls recorded since the last take.
    QStringList takeCalls();
    // Whether a log line carries exactly this message.
    bool logged(const QString& message) const;
    // From now on the implementer's awaited operations wait until releaseAwaitedCalls().
    void holdAwaitedCalls();
    void releaseAwaitedCalls();
    // Deletes the implementer; the machine sees it gone.
    void deleteImplementer();

    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    std::shared_ptr<SideEffectLog> log = std::make_shared<SideEffectLog>();
    std::shared_ptr<CapturingLog> logLines = std::make_shared<CapturingLog>();
    std::unique_ptr<QObject> implementer;
    std::unique_ptr<TessimarCore::AppStateMachine> machine;
    QList<QPointer<QTimer>> createdTimers;

private:
    std::shared_ptr<CommonKit::Completion<bool>> m_gate;
};
