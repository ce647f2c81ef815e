#pragma once

#include "ScriptedRecordingOutputSystem.h"
#include "VirtualRecordingOutputClock.h"

#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TestSupport/Await.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper::Testing {

// A worker over a scripted output system, a virtual clock and a real journal in a temporary folder, with
// two standard outputs: 1 ("speakers", the default) and 2 ("headphones"). Its work runs on the test's
// thread as the clock moves; every write to an output is noted with its instant.
struct OutputMuteWorkerFixture {
    using Code = RecordingOutputProtectionError::Code;
    using Entry = OutputMuteRecoveryJournal::Entry;
    using Instant = RecordingOutputClock::Instant;
    using JournalPhase = OutputMuteRecoveryJournal::Phase;
    using Phase = RecordingOutputMuteWorker::Phase;
    using System = ScriptedRecordingOutputSystem;

    // A task run by the virtual clock: its outcome once it ended.
    template <typename T>
    struct Pending {
        std::shared_ptr<TestSupport::detail::AwaitState<T>> state =
            std::make_shared<TestSupport::detail::AwaitState<T>>();
        QCoro::Task<> runner;

        std::optional<Code> errorCode() const {
            try {
                if (state->error)
                    std::rethrow_exception(state->error);
            } catch (const RecordingOutputProtectionError& error) {
                return error.code();
            }
            return std::nullopt;
        }
    };

    struct Write {
        bool muted;
        std::uint32_t id;
        Instant at;
        friend bool operator==(const Write&, const Write&) = default;
    };

    static constexpr Instant start = VirtualRecordingOutputClock::start;
    inline static const QString headsetUID = QStringLiteral("bluez:00:1A:7D:DA:71:13");

    QTemporaryDir folder;
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<VirtualRecordingOutputClock> clock = std::make_shared<VirtualRecordingOutputClock>();
    std::shared_ptr<OutputMuteRecoveryJournal> journal;
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> worker;
    QList<Write> writes;
    std::optional<JournalPhase> phaseAtMuteWrite;
    QList<QUuid> restorationWaits;
    // Every recovery pass begun, with what it was asked.
    struct PassStart {
        std::optional<QUuid> excluding;
        bool forceVisibleRecovery;
        Instant at;
        friend bool operator==(const PassStart&, const PassStart&) = default;
    };
    QList<PassStart> passes;
    // Awaited at each stage of a Bluetooth recovery.
    std::function<void(RecordingOutputRecoveryStabilityStage, const RecordingOutputRouteKey&)> onStage;

    explicit OutputMuteWorkerFixture(
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live(),
        RecordingOutputTiming timing = {}) {
        journal = std::make_shared<OutputMuteRecoveryJournal>(
            folder.path() + QStringLiteral("/AudioRecovery"), std::move(calls));
        RecordingOutputWorkerHooks hooks;
        hooks.onRestorationWait = [this](QUuid waiting) { restorationWaits.append(waiting); };
        hooks.onRecoveryPassStarted = [this](std::optional<QUuid> excluding, bool force) {
            passes.append({excluding, force, clock->now()});
        };
        hooks.onRecoveryStabilityStage = [this](RecordingOutputRecoveryStabilityStage stage,
                                                RecordingOutputRouteKey key) -> QCoro::Task<> {
            if (onStage)
                onStage(stage, key);
            co_return;
        };
        worker = std::make_unique<ProtectedRecordingOutputMuteWorker>(
            ProtectedRecordingOutputMuteWorker::Dependencies{system, journal, std::move(timing), clock,
                                                             std::move(hooks)});
        system->addOutput({System::standard(1, QStringLiteral("speakers"))});
        system->addOutput({System::standard(2, QStringLiteral("headphones"))});
        system->setDefault(1);
        system->onWrite = [this](const System::Write& write) {
            writes.append({write.muted, write.id, clock->now()});
            if (write.muted && !phaseAtMuteWrite) {
                const QList<Entry> entries = journal->load().entries;
                if (!entries.isEmpty())
                    phaseAtMuteWrite = entries.constFirst().phase;
            }
        };
    }
    // The worker first: it lets its work end while the clock and the journal still exist.
    ~OutputMuteWorkerFixture() { worker.reset(); }

    template <typename T>
    Pending<T> begin(QCoro::Task<T> task) {
        Pending<T> pending;
        pending.runner = TestSupport::detail::settle(std::move(task), pending.state);
        return pending;
    }
    // Runs the task to its end on the virtual clock.
    template <typename T>
    Pending<T> run(QCoro::Task<T> task) {
        Pending<T> pending = begin(std::move(task));
        finish(pending);
        return pending;
    }
    template <typename T>
    void finish(Pending<T>& pending) {
        using namespace std::chrono_literals;
        if (!clock->runUntil([&] { return pending.state->done; }, clock->now() + 60s))
            qFatal("the task did not end");
    }

    static RecordingOutputProtectionRequest
    request(const QUuid& id, bool enabled = true,
            TessimarCore::AudioInputTransportClass input = TessimarCore::AudioInputTransportClass::builtIn) {
        return {id, enabled, input};
    }
    // A protected recording up to capture: prepared, post-start barrier passed, capturing.
    QUuid startCapture(
        TessimarCore::AudioInputTransportClass input = TessimarCore::AudioInputTransportClass::builtIn) {
        const QUuid id = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            run(worker->prepare(request(id, true, input)));
        if (!prepared.state->value)
            qFatal("prepare failed");
        run(worker->completePostStartBarrier(id));
        worker->captureDidStart(id);
        return id;
    }
    QList<Entry> entries() { return journal->load().entries; }
    // An obligation no pass can settle: its output is not there.
    static Entry unplugged() {
        return {QUuid::createUuid(),
                QStringLiteral("unplugged"),
                RecordingOutputRouteProfile::standard,
                false,
                JournalPhase::owned,
                1000,
                0};
    }
    // Recovery left watching the outputs and retrying: the journal owes `owed` and an attempt at it
    // ended unresolved.
    void watchRecovery(const QList<Entry>& owed = {unplugged()}) {
        journal->replaceEntries(owed);
        run(worker->applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult::unresolved));
    }
    std::optional<Phase> phase() const {
        return worker->operation() ? std::optional(worker->operation()->phase) : std::nullopt;
    }
    // The headset as output 3, 48 kHz stereo (high bandwidth), muted or not.
    void addHeadset(bool muted) { system->addOutput({System::bluetooth(3, headsetUID), muted}); }
    static RecordingOutputRouteKey headsetRoute() {
        return {headsetUID, RecordingOutputRouteProfile::bluetoothClassicHighBandwidth};
    }
};

} // namespace OrvoKeyboardHelper::Testing
