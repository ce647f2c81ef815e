#include <Shared/Models/HistoryErrorReason.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QSet>

namespace OrvoKeyboard {
namespace {

const QString transcriptionFailedPrefix = QStringLiteral("Transcription failed: ");

// The reasons stored as localisation keys.
const QSet<QString>& knownErrorKeys() {
    static const QSet<QString> keys{
        QStringLiteral("error.popup.description"),   QStringLiteral("error.rateLimited"),
        QStringLiteral("error.networkTimeout"),      QStringLiteral("error.networkUnavailable"),
        QStringLiteral("error.networkUnstable"),     QStringLiteral("error.recordingFileNotFound"),
        QStringLiteral("error.noSpeechDetected"),    QStringLiteral("error.refineTimeout"),
        QStringLiteral("error.processingCancelled"), QStringLiteral("error.processingCancelledNoRetry"),
        QStringLiteral("error.recordingCancelled"),  QStringLiteral("error.refineEmpty"),
        QStringLiteral("error.refineFailed"),        QStringLiteral("error.recoveredRecording"),
    };
    return keys;
}

// Free text of earlier versions, mapped by content; `lowered` is trimmed and lower-cased.
QString freeTextKey(const QString& lowered) {
    if (lowered == QLatin1String("rate limited. please try again later.") ||
        lowered.startsWith(QLatin1String("rate limited. retry after")))
        return QStringLiteral("error.rateLimited");
    if (lowered.startsWith(QLatin1String("request timed out")))
        return QStringLiteral("error.networkTimeout");
    if (lowered == QLatin1String("recording file not found"))
        return QStringLiteral("error.recordingFileNotFound");
    return HistoryErrorReason::transcriptionFailedKey;
}

// The key a stored failure reason stands for; nothing when it is blank.
std::optional<QString> storedReasonKey(const QString& reason) {
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (knownErrorKeys().contains(trimmed))
        return trimmed;
    // What follows the prefix never trims to nothing: the trimmed text ends in a non-space.
    if (trimmed.startsWith(transcriptionFailedPrefix, Qt::CaseInsensitive))
        return storedReasonKey(trimmed.mid(transcriptionFailedPrefix.size()));
    return freeTextKey(trimmed.toLower());
}

} // namespace

HistoryErrorReason::HistoryErrorReason(const QString& stored)
    : m_stored(stored)
    , m_key(storedReasonKey(stored)) {}

QString HistoryErrorReason::localizedText() const {
    return m_key ? TessimarCore::LocalizedStrings::localized(*m_key) : m_stored;
}

QString HistoryErrorReason::feedbackKey() const {
    return m_key.value_or(transcriptionFailedKey);
}

} // namespace OrvoKeyboard
