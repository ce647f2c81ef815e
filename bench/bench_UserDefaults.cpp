// A write to the shared defaults suite: re-read, merge and atomic replacement under the cross-process lock,
// beside QSettings' own setValue() and sync() of one key on a copy of the same file. And a read of the
// suite while a write waits for another process's hold of the suite's lock, beside the same read with no
// write waiting.
#include "PairedTimes.h"

#include <CommonSettings/UserDefaults.h>
#include <TestSupport/PrivateSession.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace CommonSettings;

namespace {

// A suite as the two programs leave it: switches, counters, texts and a few JSON records.
QVariantMap typicalSuite() {
    QVariantMap values;
    for (int i = 0; i < 12; ++i)
        values.insert(QStringLiteral("OrvoKeyboard.switch%1").arg(i), i % 2 == 0);
    for (int i = 0; i < 12; ++i)
        values.insert(QStringLiteral("stats.counter%1").arg(i), qint64(100000 + i));
    for (int i = 0; i < 8; ++i)
        values.insert(QStringLiteral("OrvoKeyboard.choice%1").arg(i), QStringLiteral("value-%1").arg(i));
    for (int i = 0; i < 4; ++i)
        values.insert(QStringLiteral("record%1").arg(i),
                      QByteArray(R"({"key_code":63,"modifiers":["fn","shift"],"updated_at":760000000.5})"));
    return values;
}

struct Suite {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("suite.conf"));

    Suite() { UserDefaults(path).set(typicalSuite()); }
};

// Every iteration stores a new value of the same length, so each one really replaces the file.
qint64 nextCounterValue() {
    static qint64 count = 0;
    return 100000 + (++count % 800000);
}

void BM_UserDefaultsSetOneKey(benchmark::State& state) {
    Suite suite;
    UserDefaults defaults(suite.path);
    for (auto _ : state)
        defaults.set(nextCounterValue(), QStringLiteral("stats.counter0"));
}
BENCHMARK(BM_UserDefaultsSetOneKey)->Unit(benchmark::kMicrosecond);

void BM_UserDefaultsSetNineKeys(benchmark::State& state) {
    Suite suite;
    UserDefaults defaults(suite.path);
    for (auto _ : state) {
        const qint64 value = nextCounterValue();
        QVariantMap values;
        for (int i = 0; i < 9; ++i)
            values.insert(QStringLiteral("stats.counter%1").arg(i), value + i);
        defaults.set(values);
    }
}
BENCHMARK(BM_UserDefaultsSetNineKeys)->Unit(benchmark::kMicrosecond);

// The reference: the same change of the same file through QSettings, stored at once.
void BM_QSettingsSetValueAndSync(benchmark::State& state) {
    Suite suite;
    QSettings settings(suite.path, QSettings::IniFormat);
    for (auto _ : state) {
        settings.setValue(QStringLiteral("stats.counter0"),
                          QStringLiteral("@Int(%1)").arg(nextCounterValue()));
        settings.sync();
    }
}
BENCHMARK(BM_QSettingsSetValueAndSync)->Unit(benchmark::kMicrosecond);

// Another process that holds `lockPath` for `seconds` from the moment this returns; its pid.
pid_t holdLock(const QString& lockPath, const char* seconds) {
    int held[2];
    if (::pipe(held) != 0)
        return -1;
    const QByteArray path = QFile::encodeName(lockPath);
    const QByteArray script = QByteArray("echo held; sleep ") + seconds;
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::dup2(held[1], STDOUT_FILENO);
        ::execl("/usr/bin/flock", "flock", path.constData(), "-c", script.constData(), nullptr);
        ::_exit(127);
    }
    ::close(held[1]);
    char said[8];
    while (::read(held[0], said, sizeof said) < 0 && errno == EINTR) {
    }
    ::close(held[0]);
    return holder;
}

// The time of a read of the suite on this thread while another thread's write waits for the suite's lock,
// which another process holds for 0.5 s (as the other program does during its own write, or stopped in
// it), beside the same read with no write waiting. Reads once took the hold's remaining time.
void BM_UserDefaultsReadWhileAWriteWaitsForTheLock(benchmark::State& state) {
    Suite suite;
    UserDefaults defaults(suite.path);
    const QString lockPath = suite.path + QStringLiteral(".write.lock");
    PairedTimes times;
    for (auto _ : state) {
        const PairedTimes::Clock::time_point start = PairedTimes::Clock::now();
        benchmark::DoNotOptimize(defaults.integer(QStringLiteral("stats.counter0")));
        times.reference += PairedTimes::Clock::now() - start;

        const pid_t holder = holdLock(lockPath, "0.5");
        if (holder < 0) {
            state.SkipWithError("the holder did not start");
            break;
        }
        std::thread writer([&] { defaults.set(nextCounterValue(), QStringLiteral("stats.counter1")); });
        while (TestSupport::flockWaiters(lockPath) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const PairedTimes::Clock::time_point waiting = PairedTimes::Clock::now();
        benchmark::DoNotOptimize(defaults.integer(QStringLiteral("stats.counter0")));
        times.measured += PairedTimes::Clock::now() - waiting;
        writer.join();
        ::waitpid(holder, nullptr, 0);
    }
    times.report(state, "read_while_waiting_us", "read_us");
}
BENCHMARK(BM_UserDefaultsReadWhileAWriteWaitsForTheLock)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
