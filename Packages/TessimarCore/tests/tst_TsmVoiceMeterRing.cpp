#include <TessimarCore/AudioMeterIPC/TsmVoiceMeterRing.h>
#include <TestSupport/TestMain.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

class tst_TsmVoiceMeterRing : public QObject {
    Q_OBJECT

    TsmVoiceMeterRing* m_ring = nullptr;
    std::vector<float> m_block = std::vector<float>(8193, 0.25f);

    bool push(uint32_t frames, double rate = 16000, float value = 0.25f) {
        std::fill(m_block.begin(), m_block.end(), value);
        return TsmVoiceMeterRingPushWithAdmission(m_ring, TsmVoiceMeterRingAcquireAdmission(m_ring),
                                                  m_block.data(), frames, rate, 42);
    }

private Q_SLOTS:
    void init() {
        m_ring = TsmVoiceMeterRingCreate();
        QVERIFY(m_ring);
        TsmVoiceMeterRingSetEnabled(m_ring, true);
    }
    void cleanup() { TsmVoiceMeterRingDestroy(m_ring); }

    void refusesBadBlocks_data() {
        QTest::addColumn<uint32_t>("frames");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no frames") << 0u << 16000.0 << false;
        QTest::newRow("too long") << 8193u << 16000.0 << false;
        QTest::newRow("longest") << 8192u << 16000.0 << true;
        QTest::newRow("zero rate") << 10u << 0.0 << false;
        QTest::newRow("negative rate") << 10u << -16000.0 << false;
        QTest::newRow("infinite rate") << 10u << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("NaN rate") << 10u << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("tiny rate") << 10u << 1e-9 << true;
    }

    void refusesBadBlocks() {
        QFETCH(uint32_t, frames);
        QFETCH(double, rate);
        QFETCH(bool, accepted);
        QCOMPARE(push(frames, rate), accepted);
        float out[8192];
        TsmVoiceMeterBlockHeader header{};
        QCOMPARE(TsmVoiceMeterRingPop(m_ring, out, 8192, &header), accepted);
    }

    void refusesMissingArguments() {
        const uint32_t admission = TsmVoiceMeterRingAcquireAdmission(m_ring);
        QVERIFY(!TsmVoiceMeterRingPushWithAdmission(m_ring, admission, nullptr, 10, 16000, 0));
        QVERIFY(!TsmVoiceMeterRingPushWithAdmission(m_ring, 0, m_block.data(), 10, 16000, 0));
        QVERIFY(!TsmVoiceMeterRingPushWithAdmission(nullptr, admission, m_block.data(), 10, 16000, 0));
        TsmVoiceMeterBlockHeader header{};
        QVERIFY(!TsmVoiceMeterRingPop(m_ring, nullptr, 10, &header));
        QVERIFY(!TsmVoiceMeterRingPop(m_ring, m_block.data(), 10, nullptr));
        QCOMPARE(TsmVoiceMeterRingAcquireAdmission(nullptr), 0u);
        QCOMPARE(TsmVoiceMeterRingMaximumFrameCount(), 8192u);
        QVERIFY(TsmVoiceMeterMonotonicTimeNanos() > 0);
    }

    void holdsEightBlocksThenRefuses() {
        for (int i = 0; i < 8; ++i)
            QVERIFY(push(100, 16000, float(i)));
        QVERIFY(!push(100, 16000, 99));
        float out[8192];
        TsmVoiceMeterBlockHeader header{};
        QVERIFY(TsmVoiceMeterRingPop(m_ring, out, 8192, &header));
        QCOMPARE(out[0], 0.0f);
        QCOMPARE(header.frameCount, 100u);
        QCOMPARE(header.sampleRate, 16000.0);
        QCOMPARE(header.timestampNanos, quint64(42));
        QVERIFY(push(100, 16000, 8));
        for (int i = 1; i <= 8; ++i) {
            QVERIFY(TsmVoiceMeterRingPop(m_ring, out, 8192, &header));
            QCOMPARE(out[99], float(i));
        }
        QVERIFY(!TsmVoiceMeterRingPop(m_ring, out, 8192, &header));
    }

    void tooLongForTheDestinationIsLost() {
        QVERIFY(push(300, 16000, 1));
        QVERIFY(push(100, 16000, 2));
        float out[200];
        TsmVoiceMeterBlockHeader header{};
        QVERIFY(!TsmVoiceMeterRingPop(m_ring, out, 200, &header));
        QVERIFY(TsmVoiceMeterRingPop(m_ring, out, 200, &header));
        QCOMPARE(out[0], 2.0f);
    }

    void admissionsBelongToOneSession() {
        const uint32_t old = TsmVoiceMeterRingAcquireAdmission(m_ring);
        QVERIFY(old != 0);
        QVERIFY(push(10));
        TsmVoiceMeterRingReset(m_ring);
        QVERIFY(!TsmVoiceMeterRingPushWithAdmission(m_ring, old, m_block.data(), 10, 16000, 0));
        float out[10];
        TsmVoiceMeterBlockHeader header{};
        QVERIFY(!TsmVoiceMeterRingPop(m_ring, out, 10, &header)); // the reset discarded the unread block
        QVERIFY(TsmVoiceMeterRingAcquireAdmission(m_ring) != old);
        TsmVoiceMeterRingSetEnabled(m_ring, false);
        QCOMPARE(TsmVoiceMeterRingAcquireAdmission(m_ring), 0u);
        QVERIFY(!TsmVoiceMeterRingPushWithAdmission(m_ring, old + 1, m_block.data(), 10, 16000, 0));
    }

    // One producer thread and one consumer: every popped block is whole and in order.
    void producerAndConsumerRunApart() {
        std::atomic<bool> done{false};
        std::thread producer([&] {
            std::vector<float> block(512);
            for (int i = 1; i <= 20000; ++i) {
                std::fill(block.begin(), block.end(), float(i));
                const uint32_t admission = TsmVoiceMeterRingAcquireAdmission(m_ring);
                while (!TsmVoiceMeterRingPushWithAdmission(m_ring, admission, block.data(), 512, 48000,
                                                           uint64_t(i)))
                    std::this_thread::yield();
            }
            done = true;
        });
        std::vector<float> out(8192);
        TsmVoiceMeterBlockHeader header{};
        uint64_t expected = 1;
        while (expected <= 20000) {
            if (!TsmVoiceMeterRingPop(m_ring, out.data(), 8192, &header)) {
                std::this_thread::yield();
                continue;
            }
            QCOMPARE(header.timestampNanos, expected);
            QCOMPARE(out[0], float(expected));
            QCOMPARE(out[511], float(expected));
            ++expected;
        }
        producer.join();
        QVERIFY(done);
    }
};

ORVO_TEST_MAIN(tst_TsmVoiceMeterRing)
#include "tst_TsmVoiceMeterRing.moc"
