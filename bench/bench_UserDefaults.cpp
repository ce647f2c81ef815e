// A write to the shared defaults suite: re-read, merge and atomic replacement under the cross-process lock,
// beside QSettings' own setValue() and sync() of one key on a copy of the same file.
#include <CommonSettings/UserDefaults.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace
