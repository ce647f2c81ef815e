#include "../src/Services/Audio/CaptureHandoff.h"

#include <TestSupport/TestMain.h>

#include <numeric>
#include <vector>

using namespace TessimarCore;

namespace {

std::vector<qint16> ramp(std::size_t count, qint16 first = 0) {
    std::vector<qint16> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

struct Drained {
    std::vector<qint16> samples;
    std::vector<float> levels;
    std::vector<quint64> epochs;
};

Drained drain(CaptureHandoff& handoff) {
    Drained out;
    handoff.drain([&](const CaptureHandoff::Record& record) {
        out.samples.insert(out.samples.end(), record.samples, record.samples + record.sampleCount);
        if (record.hasLevel)
            out.levels.push_back(record.level);
        out.epochs.push_back(record.epoch);
    });
    return out;
}

} // namespace

class tst_CaptureHandoff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A long buffer spans several records; its level is handed over once, with the last of them.
    void buffersArriveWholeAndInOrder() {
        CaptureHandoff handoff;
        const auto first = ramp(CaptureHandoff::recordSamples * 2 + 5);
        const auto second = ramp(320, 7);
        QVERIFY(handoff.push(3, first, 0.25f));
        QVERIFY(handoff.push(3, second, 0.5f));
        const Drained out = drain(handoff);
        std::vector<qint16> expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        QCOMPARE(out.samples, expected);
        QCOMPARE(out.levels, (std::vector<float>{0.25f, 0.5f}));
        QCOMPARE(out.epochs, std::vector<quint64>(4, 3));
        QVERIFY(drain(handoff).samples.empty());
    }

    // A buffer that no longer fits is dropped whole and counted; the drops are reported once each, per
    // hand-off.
    void fullRingDropsWholeBuffersAndCountsThem() {
        CaptureHandoff handoff;
        CaptureHandoff other;
        const auto buffer = ramp(CaptureHandoff::recordSamples);
        for (std::uint32_t i = 0; i < CaptureHandoff::recordCount; ++i)
            QVERIFY(handoff.push(1, buffer, 0));
        QVERIFY(!handoff.push(1, buffer, 0));
        QVERIFY(!handoff.push(1, ramp(1), 0));
        QCOMPARE(handoff.droppedBuffers.load(), quint64(2));
        QCOMPARE(handoff.takeNewDrops(), quint64(2));
        QCOMPARE(handoff.takeNewDrops(), quint64(0));
        QCOMPARE(other.takeNewDrops(), quint64(0));

        QCOMPARE(drain(handoff).samples.size(),
                 std::size_t(CaptureHandoff::recordSamples) * CaptureHandoff::recordCount);
        QVERIFY(handoff.push(1, ramp(CaptureHandoff::recordSamples * 3), 0)); // room again
        QVERIFY(!handoff.push(1, ramp(CaptureHandoff::recordSamples * CaptureHandoff::recordCount), 0));
        QCOMPARE(handoff.takeNewDrops(), quint64(1));
        QCOMPARE(handoff.droppedBuffers.load(), quint64(3));
    }
};

ORVO_TEST_MAIN(tst_CaptureHandoff)
#include "tst_CaptureHandoff.moc"
