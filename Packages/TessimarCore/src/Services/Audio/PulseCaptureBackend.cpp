#include "PulseCaptureBackend.h"

#include "AudioRecorderLog.h"
#include "CaptureHandoff.h"
#include "PulseCaptureSession.h"
#include "PulseStartGate.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/SerialQueue.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/Metering/VoiceSpectralMeterPipeline.h>

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <mutex>

using namespace std::chrono_literals;

namespace TessimarCore {

using CommonKit::logDebug;
using CommonKit::logError;
using CommonKit::logInfo;
using CommonKit::logWarning;
using Phase = RecordingStopDiagnostics::Phase;

namespace {

// The blocking start work (server connection, device resolution, stream start) runs here, never on the
// recorder's thread.
CommonKit::SerialQueue& blockingAudioQueue() {
    static auto* queue = new CommonKit::SerialQueue;
    return *queue;
}

AudioRecorderError recordingFailed(const QString& text) {
    return AudioRecorderError(AudioRecorderError::Code::recordingFailed, text);
}

bool isBluetoothCaptureSource(const PulseSourceInfo& source) {
    const std::optional<std::uint32_t> transport = AudioDeviceManager::transportTypeFromSource(source);
    return transport && AudioDeviceManager::isBluetoothTransport(*transport);
}

QString transportName(const std::optional<std::uint32_t>& transport) {
    if (!transport)
        return QStringLiteral("unknown");
    if (AudioDeviceManager::isBluetoothTransport(*transport))
        return QStringLiteral("bluetooth");
    if (*transport == transportBuiltIn)
        return QStringLiteral("builtin");
    if (*transport == transportUSB)
        return QStringLiteral("usb");
    return QString::asprintf("0x%08x", *transport);
}

// Finds the source to record from, on the start queue. Throws AudioRecorderError.
PulseSourceInfo resolveStreamingInputSource(PulseAudioConnection& connection,
                                            const std::optional<PreparedAudioInput>& prepared,
                                            const QString& preference) {
    const auto sources = connection.listSources(5000ms);
    if (!sources)
        throw recordingFailed(QStringLiteral("PulseAudio server did not answer"));
    auto byIndex = [&](std::uint32_t index) -> std::optional<PulseSourceInfo> {
        for (const auto& source : *sources)
            if (source.index == index && !source.isMonitor)
                return source;
        return std::nullopt;
    };
    if (prepared) {
        const auto source = byIndex(prepared->deviceID);
        if (!source || source->name != prepared->deviceUID)
            throw recordingFailed(QStringLiteral("Prepared input is no longer available"));
        logInfo(QStringLiteral(
                    "Streaming input routing: reason=%1 selection=%2 transport=%3 source=prepared_input")
                    .arg(rawValue(prepared->resolutionReason), rawValue(prepared->selectedPreferenceKind),
                         rawValue(prepared->transportClass)),
                audioRecorderLog());
        return *source;
    }
    const auto resolution =
        AudioDeviceManager::resolveEffectiveInputDeviceIDResolution(preference, connection);
    if (!resolution)
        throw AudioRecorderError(AudioRecorderError::Code::noAudioInput);
    const QString line = QStringLiteral("Streaming input routing: reason=%1 source=legacy_resolver")
                             .arg(rawValue(resolution->reason));
    switch (resolution->reason) {
    case AudioInputResolutionReason::explicitDevice:
    case AudioInputResolutionReason::systemDefaultUsable:
        logDebug(line, audioRecorderLog());
        break;
    case AudioInputResolutionReason::avoidedBluetoothSystemDefault:
    case AudioInputResolutionReason::bluetoothSystemDefaultWithoutBuiltInFallback:
        logInfo(line, audioRecorderLog());
        break;
    default:
        logWarning(line, audioRecorderLog());
        break;
    }
    const auto source = byIndex(resolution->deviceID);
    if (!source)
        throw AudioRecorderError(AudioRecorderError::Code::noAudioInput);
    return *source;
}

} // namespace

// Lets the meter's thread post work to the backend only while it lives.
struct PulseCaptureBackend::Relay {
    std::mutex lock;
    PulseCaptureBackend* target = nullptr;
    QObject* context = nullptr;

    template <typename Work>
    void post(Work&& work) {
        const std::lock_guard guard(lock);
        if (target)
            QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
    }
};

PulseCaptureBackend::PulseCaptureBackend(const AudioRecorder::Dependencies& dependencies,
                                         std::shared_ptr<CaptureHandoff> handoff, QObject* context,
                                         ResidualsHandler onResiduals)
    : m_dependencies(dependencies)
    , m_handoff(std::move(handoff))
    , m_context(context)
    , m_onResiduals(std::move(onResiduals))
    , m_relay(std::make_shared<Relay>())
    , m_stopReceipt(std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), true)) {
    m_relay->target = this;
    m_relay->context = context;
}

PulseCaptureBackend::~PulseCaptureBackend() {
    {
        const std::lock_guard lock(m_relay->lock);
        m_relay->target = nullptr;
    }
    if (m_session) {
        m_session->stopStream();
        m_session.reset();
    }
    if (m_spectralPipeline)
        m_spectralPipeline->stop();
}

void PulseCaptureBackend::openStopReceipt() {
    if (!m_stopReceipt->isComplete())
        throw recordingFailed(QStringLiteral("Previous PulseAudio capture has not confirmed capture stop"));
    m_stopReceipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
    m_stopUnknown = false;
}

void PulseCaptureBackend::completeStopReceiptOfFailedStart() {
    if (!m_stopUnknown)
        m_stopReceipt->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
}

// MARK: - Start

void PulseCaptureBackend::startSpectralMeter() {
    const QUuid sessionId = QUuid::createUuid();
    const quint32 epoch = VoiceSpectralMeterPipeline::sessionEpoch(sessionId);
    m_spectralEpoch = epoch;
    std::weak_ptr<Relay> relay = m_relay;
    auto pipeline = VoiceSpectralMeterPipeline::make(
        VoiceSpectralAnalyzer::speechBands(),
        [relay](const VoiceSpectralAnalysis& analysis) {
            if (auto target = relay.lock())
                target->post([target, analysis] {
                    PulseCaptureBackend* backend = target->target;
                    if (backend && backend->m_spectralEpoch == analysis.sessionEpoch)
                        backend->m_onResiduals(analysis.residuals);
                });
        },
        [relay, epoch] {
            if (auto target = relay.lock())
                target->post([target, epoch] {
                    PulseCaptureBackend* backend = target->target;
                    if (backend && backend->m_spectralEpoch == epoch)
                        backend->m_onResiduals(std::nullopt);
                });
        });
    if (!pipeline) {
        m_spectralEpoch.reset();
        return;
    }
    m_spectralPipeline = std::move(pipeline);
    m_spectralPipeline->start(sessionId);
}

QCoro::Task<> PulseCaptureBackend::start(quint64 epoch, std::optional<PreparedAudioInput> prepared,
                                         QString preference) {
    const double started = now();
    const std::shared_ptr<AudioCaptureStopReceipt> receipt = m_stopReceipt;
    startSpectralMeter();

    auto gate = std::make_shared<PulseStartGate>(receipt);
    const auto connection = m_dependencies.connection;
    const auto handoff = m_handoff;
    const auto spectral = m_spectralPipeline;
    const auto workerLimit = m_dependencies.abandonedStartLimit;

    m_startInFlight = true;
    m_teardownRequested = false;
    blockingAudioQueue().async([=] {
        PulseStartGate::Outcome outcome;
        try {
            const double t0 = steadySeconds();
            if (!connection->ensureConnected(workerLimit))
                throw recordingFailed(QStringLiteral("PulseAudio server unavailable"));
            outcome.timings.connectSeconds = steadySeconds() - t0;
            const PulseSourceInfo source = resolveStreamingInputSource(*connection, prepared, preference);
            const double t1 = steadySeconds();
            auto session =
                std::make_unique<PulseCaptureSession>(connection, source, epoch, handoff, spectral);
            session->start(workerLimit);
            if (prepared && session->boundDeviceName() != prepared->deviceUID)
                throw recordingFailed(
                    QStringLiteral("Prepared input identity changed during PulseAudio bind"));
            outcome.timings.streamSeconds = steadySeconds() - t1;
            outcome.session = std::move(session);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        const double startSeconds = outcome.timings.connectSeconds + outcome.timings.streamSeconds;
        if (gate->finish(outcome)) {
            // The watchdog gave up on this start: this worker owns the capture and releases it.
            if (outcome.session)
                logWarning(QStringLiteral("PulseAudio start completed after watchdog timeout (start=%1ms); "
                                          "stopping abandoned stream")
                               .arg(msText(startSeconds)),
                           audioRecorderLog());
            outcome.session.reset();
            if (spectral)
                spectral->stop();
            receipt->complete(AudioCaptureStopReceipt::CompletionAuthority::abandonedWorker);
            logInfo(QStringLiteral("Released abandoned PulseAudio capture resources"), audioRecorderLog());
        }
    });

    QTimer watchdog;
    watchdog.setSingleShot(true);
    const auto timeout = m_dependencies.startTimeout;
    QObject::connect(&watchdog, &QTimer::timeout, [gate, timeout] {
        if (gate->timeOut())
            logError(QStringLiteral("PulseAudio start watchdog fired after %1ms; abandoning worker")
                         .arg(msText(std::chrono::duration<double>(timeout).count())),
                     audioRecorderLog());
    });
    watchdog.start(timeout);

    QPointer<QObject> self(m_context);
    PulseStartGate::Awaiter awaiter(gate);
    PulseStartGate::Outcome outcome = co_await awaiter;
    watchdog.stop();
    if (!self) // the recorder went away meanwhile: the outcome (and any session) is released here
        co_return;
    m_startInFlight = false;

    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const PulseStartTimeoutError&) {
            m_stopUnknown = true;
            detachWithoutRelease();
            throw recordingFailed(QStringLiteral("PulseAudio start timed out after %1ms (stuck server)")
                                      .arg(msText(std::chrono::duration<double>(timeout).count())));
        } catch (...) {
            cleanUpFailedStart();
            throw;
        }
    }

    m_session = std::move(outcome.session);
    if (m_teardownRequested) {
        m_teardownRequested = false;
        teardown();
        throw recordingFailed(QStringLiteral("Streaming cancelled during PulseAudio start"));
    }
    m_captureStartDate = now();
    m_firstSignalLogged = false;
    const PCMStreamFormat& format = m_session->format();
    const std::optional<std::uint32_t> transport =
        AudioDeviceManager::transportTypeFromSource(m_session->source());
    logInfo(QStringLiteral(
                "PulseAudio capture started: transport=%1 hw=%2Hz/%3ch/%4bit flags=0x%5 inputBuffers=%6 "
                "inputLayout=interleaved timings(ms): total=%7 connect=%8 stream=%9")
                .arg(transportName(transport), QString::number(format.sampleRate, 'f', 1))
                .arg(format.channelsPerFrame)
                .arg(format.bitsPerChannel)
                .arg(QString::number(format.formatFlags, 16))
                .arg(m_session->bufferCount())
                .arg(msText(now() - started), msText(outcome.timings.connectSeconds),
                     msText(outcome.timings.streamSeconds)),
            audioRecorderLog());
}

void PulseCaptureBackend::cleanUpFailedStart() {
    m_spectralEpoch.reset();
    m_onResiduals(std::nullopt);
    if (m_spectralPipeline)
        m_spectralPipeline->stop();
    m_spectralPipeline.reset();
    m_session.reset();
    m_stopReceipt->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
}

void PulseCaptureBackend::detachWithoutRelease() {
    m_spectralEpoch.reset();
    m_onResiduals(std::nullopt);
    m_session.reset(); // nothing to detach: the abandoned worker holds the session
    m_spectralPipeline.reset();
    m_captureStartDate.reset();
    m_firstSignalLogged = false;
}

// MARK: - Stop

void PulseCaptureBackend::teardown() {
    m_spectralEpoch.reset();
    m_onResiduals(std::nullopt);
    RecordingStopDiagnostics::measure(Phase::spectralStop, [&] {
        if (m_spectralPipeline)
            m_spectralPipeline->stop();
    });
    if (m_startInFlight) {
        m_teardownRequested = true;
        logWarning(QStringLiteral(
                       "PulseAudio teardown requested while start in flight; deferred to start completion"),
                   audioRecorderLog());
        return;
    }
    // A headset's microphone stays silent while its hands-free link has not come up; any other input's
    // silence says nothing about its cause (a tap ends before much comes).
    const bool bluetoothInput = m_session && isBluetoothCaptureSource(m_session->source());
    if (m_session) {
        // The stream always stops before anything its callback reads is freed.
        RecordingStopDiagnostics::measure(Phase::audioUnitStop, [&] { m_session->stopStream(); });
        RecordingStopDiagnostics::measure(Phase::audioUnitUninitialize,
                                          [&] { m_session->releaseCallbacks(); });
        RecordingStopDiagnostics::measure(Phase::audioUnitDispose, [&] { m_session->disposeStream(); });
        RecordingStopDiagnostics::measure(Phase::audioConverterDispose,
                                          [&] { m_session->disposeConverter(); });
    }
    m_session.reset();
    m_spectralPipeline.reset();
    if (m_captureStartDate && !m_firstSignalLogged) {
        const QString silent =
            QStringLiteral("PulseAudio teardown without ever receiving a non-zero sample (elapsed=%1 ms)")
                .arg(msText(now() - *m_captureStartDate));
        if (bluetoothInput)
            logWarning(silent + QStringLiteral(" \u2014 likely HFP/SCO never came up"), audioRecorderLog());
        else
            logInfo(silent, audioRecorderLog());
    }
    m_captureStartDate.reset();
    m_firstSignalLogged = false;
    m_stopReceipt->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
}

void PulseCaptureBackend::logFirstSignal(float level) {
    m_firstSignalLogged = true;
    logInfo(QStringLiteral("PulseAudio first non-zero sample at %1 ms (level=%2)")
                .arg(msText(now() - *m_captureStartDate), QString::asprintf("%.3f", level)),
            audioRecorderLog());
}

} // namespace TessimarCore
