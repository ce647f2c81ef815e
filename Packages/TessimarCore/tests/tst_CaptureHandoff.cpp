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
    // A long buffer spans several records; its level is handed over once, with the last of them. Its
    // short tail waits in the open record for the next buffer, which shares it (and gives it its level).
    void buffersArriveWholeAndInOrder() {
        CaptureHandoff handoff;
        const auto first = ramp(CaptureHandoff::recordSamples * 2 + 5);
        const auto second = ramp(320, 7);
        const auto third = ramp(CaptureHandoff::recordSamples, 11);
        QVERIFY(handoff.push(3, first, 0.25f));
        QCOMPARE(drain(handoff).samples.size(), std::size_t(CaptureHandoff::recordSamples) * 2);
        QVERIFY(handoff.push(3, second, 0.5f));
        QVERIFY(handoff.push(3, third, 0.75f));
        const Drained out = drain(handoff);
        std::vector<qint16> expected(first.end() - 5, first.end());
        expected.insert(expected.end(), second.begin(), second.end());
        expected.insert(expected.end(), third.begin(), third.end());
        QCOMPARE(out.samples, expected);
        QCOMPARE(out.levels, (std::vector<float>{0.5f, 0.75f}));
        QCOMPARE(out.epochs, std::vector<quint64>(2, 3));
        QVERIFY(drain(handoff).samples.empty());
    }

    // A loaded server hands over fragments of a few frames. Seconds of them fit while the consumer is
    // held up, as seconds of 20 ms buffers do: none is dropped, and all arrive in order.
    void secondsOfTinyFragmentsFitWhileTheConsumerIsHeldUp_data() {
        QTest::addColumn<int>("fragmentSamples");
        QTest::addRow("1 ms fragments, 4 s") << 16;
        QTest::addRow("0.4 ms fragments, 4 s") << 7;
        QTest::addRow("20 ms buffers, 9 s") << 320;
    }
    void secondsOfTinyFragmentsFitWhileTheConsumerIsHeldUp() {
        QFETCH(int, fragmentSamples);
        const std::size_t total = fragmentSamples == 320 ? 9 * 16000 : 4 * 16000;
        CaptureHandoff handoff;
        std::vector<qint16> expected;
        for (std::size_t pushed = 0; pushed < total; pushed += std::size_t(fragmentSamples)) {
            const auto fragment = ramp(std::size_t(fragmentSamples), qint16(pushed % 30000));
            QVERIFY2(handoff.push(1, fragment, 0.5f),
                     qPrintable(QStringLiteral("dropped at sample %1").arg(pushed)));
            expected.insert(expected.end(), fragment.begin(), fragment.end());
        }
        // A last 20 ms buffer closes any tail.
        const auto last = ramp(320, 3);
        QVERIFY(handoff.push(1, last, 0.5f));
        expected.insert(expected.end(), last.begin(), last.end());
        QCOMPARE(handoff.droppedBuffers.load(), quint64(0));
        QCOMPARE(drain(handoff).samples, expected);
    }

    // Once the stream stopped, its last short tail is handed over; a tail of another capture goes on its
    // own, ahead of the next capture's audio.
    void aTailIsHandedOverAtTheStopAndKeepsItsCapture() {
        CaptureHandoff handoff;
        QVERIFY(handoff.push(1, ramp(100), 0.25f));
        QVERIFY(drain(handoff).samples.empty());
        handoff.publishPending();
        Drained out = drain(handoff);
        QCOMPARE(out.samples, ramp(100));
        QCOMPARE(out.levels, std::vector<float>{0.25f});
        handoff.publishPending();
        QVERIFY(drain(handoff).samples.empty());

        QVERIFY(handoff.push(1, ramp(100), 0.25f));
        QVERIFY(handoff.push(2, ramp(400, 5), 0.5f));
        out = drain(handoff);
        QCOMPARE(out.epochs, (std::vector<quint64>{1, 2}));
        QCOMPARE(out.samples.size(), std::size_t(500));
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
