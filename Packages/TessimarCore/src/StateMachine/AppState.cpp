#include <TessimarCore/StateMachine/AppState.h>

namespace TessimarCore {

std::optional<RecordingMode> AppState::recordingMode() const {
    if (const auto* active = get<RecordingActive>())
        return active->mode;
    return std::nullopt;
}

QString AppState::privacySafeLogDescription() const {
    return std::visit(
        Overloaded{
            [](const RecordingActive& active) {
                return QStringLiteral(".recordingActive(%1)").arg(caseName(active.mode));
            },
            [](const Stopping& stopping) {
                return QStringLiteral(".stopping(durationMS:%1)").arg(stopping.durationMS);
            },
            [](const Error& error) { return QStringLiteral(".error(kind:%1)").arg(caseName(error.kind)); },
            [](const Failure& failure) {
                return QStringLiteral(".failure(kind:%1)").arg(failure.kind.caseName());
            },
            [](const auto& plain) { return QLatin1Char('.') + QLatin1String(plain.name); },
        },
        m_value);
}

} // namespace TessimarCore
