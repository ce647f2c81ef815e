#include <TessimarCore/StateMachine/AppEvent.h>

#include <QTextBoundaryFinder>

namespace TessimarCore {

namespace {
// User-perceived characters (grapheme clusters), so a log shows a text's length and nothing of it.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}
} // namespace

QString AppEvent::privacySafeLogDescription() const {
    return std::visit(
        Overloaded{
            [](const RecordingStopComplete& complete) {
                return QStringLiteral(".recordingStopComplete(hasAudio:%1, durationMS:%2)")
                    .arg(complete.hasAudio ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(complete.durationMS);
            },
            [](const RefineCompleted& refined) {
                return QStringLiteral(".refineCompleted(chars:%1)").arg(characterCount(refined.text));
            },
            [](const RecordingFailed& failed) {
                return QStringLiteral(".recordingFailed(kind:%1)").arg(failed.error.caseName());
            },
            [](const TranscriptionFailed& failed) {
                return QStringLiteral(".transcriptionFailed(messageChars:%1)")
                    .arg(characterCount(failed.message));
            },
            [](const auto& plain) { return QLatin1Char('.') + QLatin1String(plain.name); },
        },
        m_value);
}

} // namespace TessimarCore
