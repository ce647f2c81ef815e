#include "OggTestStreams.h"

#include <OggOpus/OGGOpusEncoder.h>
#include <OggOpus/OGGOpusError.h>
#include <OggOpus/OGGOpusStreamEncoder.h>
#include <TestSupport/TestMain.h>

#include <cstring>
#include <opus/opus.h>

using namespace OggOpus;
using namespace OggTestStreams;

namespace {

int lookaheadAt(int rate) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(encoder);
    return lookahead;
}

quint32 le32(const QByteArray& bytes, int at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

quint16 le16(const QByteArray& bytes, int at) {
    return static_cast<quint16>(static_cast<unsigned char>(bytes[at]) |
                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

} // namespace

class tst_OGGOpusEncoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerPagesFollowTheOpusMapping_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("preSkipFactor");
        QTest::newRow("16 kHz") << 16000.0 << 3;
        QTest::newRow("48 kHz") << 48000.0 << 1;
    }

    void headerPagesFollowTheOpusMapping() {
        QFETCH(double, rate);
        QFETCH(int, preSkipFactor);
        const auto pages =
            parsePages(OGGOpusEncoder().encode(sine(0.1, rate, 440), rate, OGGOpusConfig::speech));
        QVERIFY(pages.size() >= 3);

        // OpusHead alone on the first page, beginning the stream.
        QVERIFY(pages[0].bos);
        QCOMPARE(pages[0].packets.size(), std::size_t(1));
        const QByteArray head = pages[0].packets[0].bytes;
        QCOMPARE(head.size(), 19);
        QCOMPARE(head.left(8), QByteArray("OpusHead"));
        QCOMPARE(int(head[8]), 1);
        QCOMPARE(int(head[9]), 1);
        QCOMPARE(int(le16(head, 10)), lookaheadAt(int(rate)) * preSkipFactor);
        QCOMPARE(le32(head, 12), quint32(rate));
        QCOMPARE(le16(head, 16), quint16(0));
        QCOMPARE(int(head[18]), 0);

        // OpusTags alone on the second page; audio starts on a fresh page.
        QCOMPARE(pages[1].packets.size(), std::size_t(1));
        const QByteArray tags = pages[1].packets[0].bytes;
        QCOMPARE(tags.left(8), QByteArray("OpusTags"));
        QCOMPARE(le32(tags, 8), quint32(7));
        QCOMPARE(tags.mid(12, 7), QByteArray("OggOpus"));
        QCOMPARE(le32(tags, 19), quint32(0));
        QCOMPARE(tags.size(), 23);
        QCOMPARE(pages[0].granule, 0);
        QCOMPARE(pages[1].granule, 0);
    }

    void wholeBufferPacketsAndFinalGranule_data() {
        QTest::addColumn<int>("sampleCount");
        QTest::addColumn<int>("expectedPackets");
        QTest::newRow("one frame exactly") << 320 << 1;
        QTest::newRow("one sample over") << 321 << 2;
        QTest::newRow("one second") << 16000 << 50;
        QTest::newRow("one sample") << 1 << 1;
    }

    void wholeBufferPacketsAndFinalGranule() {
        QFETCH(int, sampleCount);
        QFETCH(int, expectedPackets);
        std::vector<float> samples = sine(1.0, 16000, 300);
        samples.resize(static_cast<std::size_t>(sampleCount));
        const auto pages = parsePages(OGGOpusEncoder().encode(samples, 16000, OGGOpusConfig::speech));
        // A page's granule position is that of the last packet completed on it: 960 per packet so far.
        int packets = 0;
        for (std::size_t i = 2; i < pages.size(); ++i) {
            packets += int(pages[i].packets.size());
            QCOMPARE(pages[i].granule, 960 * packets);
            QCOMPARE(pages[i].eos, i == pages.size() - 1);
        }
        QCOMPARE(packets, expectedPackets);
        QVERIFY(pages.back().packets.back().eos);
        QCOMPARE(pages.back().granule, 960 * expectedPackets);
        if (sampleCount == 320)
            QCOMPARE(pages.size(), std::size_t(3));
    }

    void emptyBufferThrowsNoSamples() {
        try {
            OGGOpusEncoder().encode({}, 16000, OGGOpusConfig::speech);
            QFAIL("expected an error");
        } catch (const OGGOpusError& error) {
            QCOMPARE(error, OGGOpusError(OGGOpusError::Code::noSamples));
            QCOMPARE(error.errorDescription(), QStringLiteral("No audio samples provided"));
        }
    }

    void unsupportedRateFailsAtEncoderCreation() {
        try {
            OGGOpusEncoder().encode(sine(0.1, 44100, 440), 44100, OGGOpusConfig::speech);
            QFAIL("expected an error");
        } catch (const OGGOpusError& error) {
            QCOMPARE(error, OGGOpusError(OGGOpusError::Code::encoderCreationFailed, OPUS_BAD_ARG));
            QCOMPARE(error.errorDescription(), QStringLiteral("Failed to create Opus encoder (error: -1)"));
        }
    }

    void invalidBitrateFailsTheBitrateRequest() {
        OGGOpusConfig config = OGGOpusConfig::speech;
        config.bitrate = -5;
        try {
            OGGOpusStreamEncoder(16000, config);
            QFAIL("expected an error");
        } catch (const OGGOpusError& error) {
            QCOMPARE(error.code(), OGGOpusError::Code::bitrateSetFailed);
        }
    }

    void streamsDrawTheirOwnSerialNumbers() {
        const auto samples = sine(0.05, 16000, 440);
        const auto first = parsePages(OGGOpusEncoder().encode(samples, 16000, OGGOpusConfig::speech));
        const auto second = parsePages(OGGOpusEncoder().encode(samples, 16000, OGGOpusConfig::speech));
        QVERIFY(first[0].serial != second[0].serial);
        for (const Page& page : first)
            QCOMPARE(page.serial, first[0].serial);
    }

    void streamEncoderEndsEveryChunkOnAPage() {
        OGGOpusStreamEncoder encoder(16000, OGGOpusConfig::speech);
        const QByteArray header = encoder.header();
        QCOMPARE(parsePages(header).size(), std::size_t(2));
        QCOMPARE(encoder.header(), header);

        const auto speech = sine(0.4, 16000, 250);
        QByteArray stream = header;
        std::int64_t expectedGranule = 0;
        for (int chunk = 0; chunk < 2; ++chunk) {
            stream += encoder.encode(std::span<const float>(speech).subspan(std::size_t(chunk) * 3200, 3200));
            // Every packet so far is complete on a page: nothing waits for the next chunk.
            const auto parsed = parsePages(stream);
            std::size_t packets = 0;
            for (std::size_t i = 2; i < parsed.size(); ++i)
                packets += parsed[i].packets.size();
            QCOMPARE(packets, std::size_t(10 * (chunk + 1)));
            expectedGranule += 10 * 960;
            QCOMPARE(parsed.back().granule, expectedGranule);
            QVERIFY(!parsed.back().eos);
        }
        const QByteArray tail = encoder.finalize();
        stream += tail;
        const auto pages = parsePages(stream);
        QVERIFY(pages.back().eos);
        QCOMPARE(pages.back().granule, 21 * 960);
        QCOMPARE(encoder.finalize(), QByteArray());
        QCOMPARE(encoder.header(), header);
    }

    void streamEncoderPadsAShortChunk() {
        OGGOpusStreamEncoder encoder(16000, OGGOpusConfig::speech);
        QCOMPARE(encoder.encode({}), QByteArray());
        const auto speech = sine(0.2, 16000, 250);
        const auto parsed =
            parsePages(encoder.header() + encoder.encode(std::span<const float>(speech).first(1600 + 1)));
        QCOMPARE(parsed.back().granule, 6 * 960);
    }

    void streamEncoderRefusesChunksAfterFinalize() {
        OGGOpusStreamEncoder encoder(16000, OGGOpusConfig::speech);
        encoder.finalize();
        QVERIFY(encoder.isFinalized());
        const auto speech = sine(0.02, 16000, 250);
        try {
            encoder.encode(speech);
            QFAIL("expected an error");
        } catch (const OGGOpusError& error) {
            QCOMPARE(error, OGGOpusError(OGGOpusError::Code::encodeFailed, -1));
            QCOMPARE(error.errorDescription(), QStringLiteral("Opus encoding failed (error: -1)"));
        }
    }
};

ORVO_TEST_MAIN(tst_OGGOpusEncoder)
#include "tst_OGGOpusEncoder.moc"
