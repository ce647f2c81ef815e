#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>

#include <array>
#include <atomic>
#include <ctime>

namespace TessimarCore {
namespace {

std::atomic<std::shared_ptr<const RecordingStopDiagnostics::Handler>>& hookStorage() {
    static std::atomic<std::shared_ptr<const RecordingStopDiagnostics::Handler>> storage;
    return storage;
}

constexpr std::array phaseNames{
    "capture_stop",
    "capture_epoch",
    "meter_stop",
    "audio_unit_stop",
    "audio_unit_uninitialize",
    "audio_unit_dispose",
    "audio_converter_dispose",
    "pcm_drain",
    "pcm_stream_finish",
    "stream_wait",
    "stream_reconcile",
    "history_setup",
    "history_write",
    "history_probe",
    "history_persist",
};

} // namespace

void RecordingStopDiagnostics::setOnEvent(Handler handler) {
    hookStorage().store(handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr);
}

std::shared_ptr<const RecordingStopDiagnostics::Handler> RecordingStopDiagnostics::onEvent() {
    return hookStorage().load();
}

QString RecordingStopDiagnostics::rawValue(Phase phase) {
    return QString::fromLatin1(phaseNames[static_cast<std::size_t>(phase)]);
}

QString RecordingStopDiagnostics::rawValue(Boundary boundary) {
    return boundary == Boundary::begin ? QStringLiteral("begin") : QStringLiteral("end");
}

std::optional<RecordingStopDiagnostics::Phase>
RecordingStopDiagnostics::phaseFromRawValue(const QString& rawValue) {
    for (std::size_t i = 0; i < phaseNames.size(); ++i)
        if (rawValue == QLatin1String(phaseNames[i]))
            return static_cast<Phase>(i);
    return std::nullopt;
}

quint64 RecordingStopDiagnostics::uptimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1000000000ull + static_cast<quint64>(now.tv_nsec);
}

RecordingStopDiagnostics::EndReporter::EndReporter(std::shared_ptr<const Handler> hook, Phase phase)
    : m_hook(std::move(hook))
    , m_phase(phase)
    , m_start(uptimeNanoseconds()) {
    (*m_hook)(Event{m_phase, Boundary::begin, std::nullopt});
}

RecordingStopDiagnostics::EndReporter::~EndReporter() {
    const double elapsed = static_cast<double>(uptimeNanoseconds() - m_start) / 1000000.0;
    (*m_hook)(Event{m_phase, Boundary::end, elapsed});
}

} // namespace TessimarCore
