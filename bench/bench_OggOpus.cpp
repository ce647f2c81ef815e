#include "SpeechFixture.h"

#include <OggOpus/OGGOpusEncoder.h>
#include <OggOpus/OGGOpusStreamEncoder.h>

#include <benchmark/benchmark.h>
#include <opus/opus.h>

using namespace OggOpus;

namespace {

const std::vector<float>& speech() {
    static const std::vector<float> samples = speechFixture(60);
    return samples;
}

void reportRealTime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The baseline: the same 20 ms frames through libopus alone, with the same settings.
void BM_BareLibopus60sSpeech(benchmark::State& state) {
    const auto& samples = speech();
    unsigned char packet[3832];
    for (auto _ : state) {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(32000));
        std::size_t bytes = 0;
        for (std::size_t offset = 0; offset + 320 <= samples.size(); offset += 320)
            bytes +=
                std::size_t(opus_encode_float(encoder, samples.data() + offset, 320, packet, sizeof(packet)));
        opus_encoder_destroy(encoder);
        benchmark::DoNotOptimize(bytes);
    }
    reportRealTime(state);
}
BENCHMARK(BM_BareLibopus60sSpeech)->Unit(benchmark::kMillisecond);

// A whole recording file: codec, Ogg framing and the output buffer.
void BM_OGGOpusEncoder60sSpeech(benchmark::State& state) {
    const auto& samples = speech();
    for (auto _ : state) {
        const QByteArray file = OGGOpusEncoder().encode(samples, 16000, OGGOpusConfig::speech);
        benchmark::DoNotOptimize(file.size());
    }
    reportRealTime(state);
}
BENCHMARK(BM_OGGOpusEncoder60sSpeech)->Unit(benchmark::kMillisecond);

// The streaming session's form: 200 ms chunks, each ending on a flushed page.
void BM_OGGOpusStreamEncoder60sSpeech(benchmark::State& state) {
    const auto& samples = speech();
    for (auto _ : state) {
        OGGOpusStreamEncoder encoder(16000, OGGOpusConfig::speech);
        qsizetype bytes = encoder.header().size();
        for (std::size_t offset = 0; offset < samples.size(); offset += 3200)
            bytes += encoder.encode(std::span<const float>(samples).subspan(offset, 3200)).size();
        bytes += encoder.finalize().size();
        benchmark::DoNotOptimize(bytes);
    }
    reportRealTime(state);
}
BENCHMARK(BM_OGGOpusStreamEncoder60sSpeech)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
