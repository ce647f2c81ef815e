#include <TessimarCore/AudioMeterIPC/TsmVoiceMeterRing.h>
#include <TessimarCore/Services/Metering/VoiceSpectralMeterPipeline.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace TessimarCore {

std::unique_ptr<VoiceSpectralMeterPipeline>
VoiceSpectralMeterPipeline::make(const std::optional<std::vector<VoiceSpectralAnalyzer::Band>>& bands,
                                 Publish publishAnalysis, Invalidate invalidateSnapshot) {
    auto analyzer = VoiceSpectralAnalyzer::make(bands);
    if (!analyzer)
        return nullptr;
    std::unique_ptr<VoiceSpectralMeterPipeline> pipeline(new VoiceSpectralMeterPipeline(
        std::move(analyzer), std::move(publishAnalysis), std::move(invalidateSnapshot)));
    if (!pipeline->m_ring.ring())
        return nullptr;
    return pipeline;
}

VoiceSpectralMeterPipeline::VoiceSpectralMeterPipeline(std::unique_ptr<VoiceSpectralAnalyzer> analyzer,
                                                       Publish publish, Invalidate invalidate)
    : m_analyzer(std::move(analyzer))
    , m_publishAnalysis(std::move(publish))
    , m_invalidateSnapshot(std::move(invalidate))
    , m_ringReadBuffer(TsmVoiceMeterRingMaximumFrameCount(), 0.0f)
    , m_analysisFrame(VoiceSpectralAnalyzer::frameCount, 0.0f)
    , m_worker([this] { run(); }) {}

VoiceSpectralMeterPipeline::~VoiceSpectralMeterPipeline() {
    TsmVoiceMeterRingSetEnabled(m_ring.ring(), false);
    {
        const std::lock_guard lock(m_workLock);
        m_exiting = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

quint32 VoiceSpectralMeterPipeline::sessionEpoch(const QUuid& sessionId) {
    const QByteArray bytes = sessionId.toRfc4122();
    const quint32 value = (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) |
                          (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
    return value == 0 ? 1 : value;
}

quint32 VoiceSpectralMeterPipeline::activeSessionEpoch() const {
    const std::lock_guard lock(m_workLock);
    return m_activeSessionEpoch;
}

void VoiceSpectralMeterPipeline::start(const QUuid& sessionId) {
    TsmVoiceMeterRingSetEnabled(m_ring.ring(), false);
    {
        const std::lock_guard lock(m_workLock);
        resetWorkerState();
        m_activeSessionEpoch = sessionEpoch(sessionId);
        ++m_generation;
        m_invalidateSnapshot();
    }
    m_wake.notify_all();
    TsmVoiceMeterRingSetEnabled(m_ring.ring(), true);
}

void VoiceSpectralMeterPipeline::stop(const std::optional<QUuid>& sessionId) {
    const std::lock_guard lock(m_workLock);
    if (sessionId && sessionEpoch(*sessionId) != m_activeSessionEpoch)
        return;
    TsmVoiceMeterRingSetEnabled(m_ring.ring(), false);
    ++m_generation;
    resetWorkerState();
    m_activeSessionEpoch = 0;
    m_invalidateSnapshot();
}

void VoiceSpectralMeterPipeline::drainNow() {
    const std::lock_guard lock(m_workLock);
    drainAudioBlocks();
}

void VoiceSpectralMeterPipeline::run() {
    using Clock = std::chrono::steady_clock;
    constexpr auto interval = std::chrono::microseconds(33333);
    std::unique_lock lock(m_workLock);
    quint64 scheduled = m_generation;
    Clock::time_point deadline = Clock::now();
    while (!m_exiting) {
        if (m_activeSessionEpoch == 0) {
            m_wake.wait(lock, [&] { return m_exiting || m_activeSessionEpoch != 0; });
            continue;
        }
        if (scheduled != m_generation) { // a new session: the first tick is now
            scheduled = m_generation;
            deadline = Clock::now();
        }
        if (m_wake.wait_until(lock, deadline, [&] { return m_exiting || scheduled != m_generation; }))
            continue;
        drainAudioBlocks();
        deadline += interval;
        if (deadline < Clock::now())
            deadline = Clock::now() + interval;
    }
}

void VoiceSpectralMeterPipeline::resetFormatState() {
    m_resampler.reset();
    m_lastAnalysisTimestampNanos = 0;
    m_analysisFrameCount = 0;
    m_activeSourceSampleRate = 0;
    m_bandSmoother = {};
}

void VoiceSpectralMeterPipeline::resetWorkerState() {
    TsmVoiceMeterRingReset(m_ring.ring());
    resetFormatState();
    m_lastPublishedTimestampNanos = 0;
    m_invalidatedUnsupportedSampleRate.reset();
}

void VoiceSpectralMeterPipeline::drainAudioBlocks() {
    if (m_activeSessionEpoch == 0)
        return;
    TsmVoiceMeterBlockHeader header{};
    while (TsmVoiceMeterRingPop(m_ring.ring(), m_ringReadBuffer.data(),
                                std::uint32_t(m_ringReadBuffer.size()), &header)) {
        const std::span<const float> block(m_ringReadBuffer.data(), header.frameCount);
        if (header.sampleRate < 16000) {
            resetFormatState();
            if (m_invalidatedUnsupportedSampleRate != header.sampleRate) {
                m_invalidatedUnsupportedSampleRate = header.sampleRate;
                m_invalidateSnapshot();
            }
            continue;
        }
        m_invalidatedUnsupportedSampleRate.reset();
        if (m_activeSourceSampleRate > 0 && std::fabs(m_activeSourceSampleRate - header.sampleRate) >= 1) {
            resetFormatState();
            m_invalidateSnapshot();
        }
        m_activeSourceSampleRate = header.sampleRate;
        const quint64 timestamp = header.timestampNanos;
        m_resampler.withSamples(block, header.sampleRate, [&](std::span<const float> converted) {
            const auto result = appendAnalysisSamples(converted, timestamp);
            if (!result || timestamp < m_lastPublishedTimestampNanos ||
                timestamp - m_lastPublishedTimestampNanos < 33000000)
                return;
            m_publishAnalysis(
                VoiceSpectralAnalysis{m_activeSessionEpoch, timestamp, result->first, result->second});
            m_lastPublishedTimestampNanos = timestamp;
        });
    }
}

std::optional<std::pair<float, std::vector<float>>>
VoiceSpectralMeterPipeline::appendAnalysisSamples(std::span<const float> samples,
                                                  quint64 blockTimestampNanos) {
    const auto duration = static_cast<quint64>(double(samples.size()) / 16000.0 * 1e9);
    const quint64 blockStart = blockTimestampNanos >= duration ? blockTimestampNanos - duration : 0;
    std::optional<std::pair<float, std::vector<float>>> last;
    std::size_t position = 0;
    for (const float sample : samples) {
        m_analysisFrame[std::size_t(m_analysisFrameCount++)] = sample;
        ++position;
        if (m_analysisFrameCount < VoiceSpectralAnalyzer::frameCount)
            continue;
        quint64 frameTime = blockStart + static_cast<quint64>(double(position) / 16000.0 * 1e9);
        if (frameTime <= m_lastAnalysisTimestampNanos)
            frameTime = m_lastAnalysisTimestampNanos + 1;
        if (auto result = analyzeCurrentFrame(frameTime))
            last = std::move(result);
        m_lastAnalysisTimestampNanos = frameTime;
        std::copy(m_analysisFrame.begin() + 256, m_analysisFrame.end(), m_analysisFrame.begin());
        m_analysisFrameCount = 256;
    }
    return last;
}

std::optional<std::pair<float, std::vector<float>>>
VoiceSpectralMeterPipeline::analyzeCurrentFrame(quint64 timestampNanos) {
    const auto bands = m_analyzer->analyzeBandDecibels(m_analysisFrame);
    if (!bands)
        return std::nullopt;
    const std::vector<float> smoothed = m_bandSmoother.update(*bands, timestampNanos);
    auto residuals = m_analyzer->residuals(smoothed);
    if (!residuals)
        return std::nullopt;
    double sumOfSquares = 0;
    for (const float sample : m_analysisFrame)
        sumOfSquares += double(sample) * sample;
    const double meanSquare = sumOfSquares / VoiceSpectralAnalyzer::frameCount;
    float level = 0;
    if (meanSquare > 0) {
        level = static_cast<float>((20 * std::log10(std::sqrt(meanSquare)) + 55) / 45);
        level = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    }
    return std::pair(level, std::move(*residuals));
}

} // namespace TessimarCore
