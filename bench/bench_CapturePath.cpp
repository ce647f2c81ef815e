// The real-time capture path per 10 ms device buffer: down-mix, meter ring push, resampling to 16 kHz,
// conversion to 16-bit, level and the lock-free hand-over, as the record stream's callback runs it.
#include "../Packages/TessimarCore/src/Services/Audio/CaptureHandoff.h"
#include "../Packages/TessimarCore/src/Services/Audio/PulseCaptureSession.h"
#include "SpeechFixture.h"

#include <TessimarCore/Services/Metering/VoiceSpectralAnalyzer.h>
#include <TessimarCore/Services/Metering/VoiceSpectralMeterPipeline.h>

#include <benchmark/benchmark.h>
#include <cmath>
#include <pulse/sample.h>

using namespace TessimarCore;

namespace {

// `frames` frames of interleaved signed 16-bit speech at `rate` with `channels` channels.
std::vector<qint16> deviceBuffer(std::size_t frames, int channels) {
    const auto& speech = speechFixture(1);
    std::vector<qint16> buffer(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buffer[i * std::size_t(channels) + std::size_t(c)] =
                qint16(speech[(i * 7) % speech.size()] * 32767);
    return buffer;
}

void BM_CapturePathPer10msBuffer(benchmark::State& state) {
    const auto rate = std::uint32_t(state.range(0));
    const auto channels = std::uint8_t(state.range(1));
    PulseSourceInfo source;
    source.name = QStringLiteral("bench");
    source.sampleFormat = PA_SAMPLE_S16LE;
    source.sampleRate = rate;
    source.channels = channels;
    auto handoff = std::make_shared<CaptureHandoff>();
    handoff->activeEpoch = 1;
    std::shared_ptr<VoiceSpectralMeterPipeline> meter = VoiceSpectralMeterPipeline::make(
        VoiceSpectralAnalyzer::speechBands(), [](const auto&) {}, [] {});
    meter->start(QUuid::createUuid());
    PulseCaptureSession session(nullptr, source, 1, handoff, meter);
    session.prepare();
    const auto buffer = deviceBuffer(rate / 100, channels);
    for (auto _ : state) {
        session.process(buffer.data(), buffer.size() * sizeof(qint16));
        handoff->drain(
            [](const CaptureHandoff::Record& record) { benchmark::DoNotOptimize(record.sampleCount); });
        handoff->clearNotification();
    }
    meter->stop();
}
BENCHMARK(BM_CapturePathPer10msBuffer)
    ->Args({48000, 2})
    ->Args({44100, 1})
    ->Args({16000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
