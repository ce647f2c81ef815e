#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/StateMachine/AppEvent.h>

namespace TessimarCore {

QString AppEvent::privacySafeLogDescription() const {
    return std::visit(
        Overloaded{
            [](const RecordingStopComplete& complete) {
                return QStringLiteral(".recordingStopComplete(hasAudio:%1, durationMS:%2)")
                    .arg(complete.hasAudio ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(complete.durationMS);
            },
            [](const RefineCompleted& refined) {
                return QStringLiteral(".refineCompleted(chars:%1)").arg(TextCharacters::count(refined.text));
            },
            [](const RecordingFailed& failed) {
                return QStringLiteral(".recordingFailed(kind:%1)").arg(failed.error.caseName());
            },
            [](const TranscriptionFailed& failed) {
                return QStringLiteral(".transcriptionFailed(messageChars:%1)")
                    .arg(TextCharacters::count(failed.message));
            },
            [](const auto& plain) { return QLatin1Char('.') + QLatin1String(plain.name); },
        },
        m_value);
}

} // namespace TessimarCore
