#pragma once

#include <TessimarCore/Services/Metering/VoiceMeterAudioRing.h>
#include <TessimarCore/Services/Metering/VoiceMeterResampler.h>
#include <TessimarCore/Services/Metering/VoiceSpectralAnalysis.h>
#include <TessimarCore/Services/Metering/VoiceSpectralAnalyzer.h>
#include <TessimarCore/Services/Metering/VoiceSpectralBandSmoother.h>

#include <QUuid>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace TessimarCore {

// Turns the mono blocks the capture callback pushes into its meter ring into per-band residuals for the
// level bars: drains the ring 30 times a second on its own worker thread, converts to 16 kHz, analyses
// 512-sample frames with 50 % overlap, smooths the bands and publishes at most every 33 ms, tagged with
// the session epoch. Both callbacks run on the worker (or inside start/stop) and must hop threads
// themselves.
class VoiceSpectralMeterPipeline {
public:
    using Publish = std::function<void(const VoiceSpectralAnalysis&)>;
    using Invalidate = std::function<void()>;

    // Nothing when the ring or the analyser cannot be made.
    static std::unique_ptr<VoiceSpectralMeterPipeline>
    make(const std::optional<std::vector<VoiceSpectralAnalyzer::Band>>& bands, Publish publishAnalysis,
         Invalidate invalidateSnapshot);
    VoiceSpectralMeterPipeline(const VoiceSpectralMeterPipeline&) = delete;
    VoiceSpectralMeterPipeline& operator=(const VoiceSpectralMeterPipeline&) = delete;
    ~VoiceSpectralMeterPipeline();

    // The first four bytes of the identifier, big-endian; 0 becomes 1, so 0 always means "not running".
    static quint32 sessionEpoch(const QUuid& sessionId);

    void start(const QUuid& sessionId);
    // Stops the session with that identifier, or whatever runs when none is given.
    void stop(const std::optional<QUuid>& sessionId = std::nullopt);
    // Drains the ring at once, as a timer tick would.
    void drainNow();

    const VoiceMeterAudioRing& ring() const { return m_ring; }
    quint32 activeSessionEpoch() const;

private:
    VoiceSpectralMeterPipeline(std::unique_ptr<VoiceSpectralAnalyzer> analyzer, Publish publish,
                               Invalidate invalidate);

    void run();
    void drainAudioBlocks();
    void resetWorkerState();
    void resetFormatState();
    std::optional<std::pair<float, std::vector<float>>> appendAnalysisSamples(std::span<const float> samples,
                                                                              quint64 blockTimestampNanos);
    std::optional<std::pair<float, std::vector<float>>> analyzeCurrentFrame(quint64 timestampNanos);

    VoiceMeterAudioRing m_ring;
    std::unique_ptr<VoiceSpectralAnalyzer> m_analyzer;
    const Publish m_publishAnalysis;
    const Invalidate m_invalidateSnapshot;

    // Held by the worker while it drains and by start/stop, which therefore never overlap a drain.
    mutable std::mutex m_workLock;
    std::condition_variable m_wake;
    bool m_exiting = false;
    quint64 m_generation = 0; // restarts the tick schedule at every start

    quint32 m_activeSessionEpoch = 0;
    quint64 m_lastPublishedTimestampNanos = 0;
    VoiceMeterResampler m_resampler;
    std::vector<float> m_ringReadBuffer;
    std::vector<float> m_analysisFrame;
    int m_analysisFrameCount = 0;
    double m_activeSourceSampleRate = 0;
    std::optional<double> m_invalidatedUnsupportedSampleRate;
    VoiceSpectralBandSmoother m_bandSmoother;
    quint64 m_lastAnalysisTimestampNanos = 0;

    std::thread m_worker; // last: started once everything it uses exists
};

} // namespace TessimarCore
