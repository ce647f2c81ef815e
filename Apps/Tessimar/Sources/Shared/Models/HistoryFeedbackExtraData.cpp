#include <CommonKit/UuidText.h>
#include <Shared/Models/HistoryErrorReason.h>
#include <Shared/Models/HistoryFeedbackExtraData.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/TextCharacters.h>

namespace OrvoKeyboard {
namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString seconds(double value) {
    return QString::asprintf("%.2f", value);
}

// "streamingPCMBytes" gives "streaming_pcm_bytes": a capital starts a word after a lower-case letter or
// digit, or before a lower-case letter when it ends a run of capitals.
QString snakeCase(QLatin1String camel) {
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto isLowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    const char* chars = camel.data();
    QString snake;
    for (qsizetype i = 0; i < camel.size(); ++i) {
        const char c = chars[i];
        if (isUpper(c) && i > 0) {
            const char previous = chars[i - 1];
            const bool nextIsLower = i + 1 < camel.size() && chars[i + 1] >= 'a' && chars[i + 1] <= 'z';
            if (isLowerOrDigit(previous) || (isUpper(previous) && nextIsLower))
                snake.append(QLatin1Char('_'));
        }
        snake.append(QLatin1Char(isUpper(c) ? char(c - 'A' + 'a') : c));
    }
    return snake;
}

// Each present diagnostics field under its feedback key, in its text form.
QMap<QString, QString> diagnosticsEntries(const SessionDiagnostics& diagnostics) {
    QMap<QString, QString> entries;
    for (const auto& field : SessionDiagnostics::fields()) {
        std::visit(
            [&](auto member) {
                const auto& stored = diagnostics.*member;
                if (!stored)
                    return;
                using Stored = std::decay_t<decltype(*stored)>;
                QString text;
                if constexpr (std::is_same_v<Stored, bool>)
                    text = flag(*stored);
                else if constexpr (std::is_same_v<Stored, double>)
                    text = seconds(*stored);
                else if constexpr (std::is_same_v<Stored, qint64>)
                    text = QString::number(*stored);
                else if constexpr (std::is_same_v<Stored, QString>)
                    text = *stored;
                else
                    text = stored->join(QLatin1Char(','));
                entries.insert(snakeCase(field.key), text);
            },
            field.member);
    }
    return entries;
}

void insertIfPresent(QMap<QString, QString>& map, const QString& key, const std::optional<QString>& value) {
    if (value)
        map.insert(key, *value);
}

QString historyFeedbackContext(const TranscriptionRecord& record) {
    if (!record.status)
        return QStringLiteral("history_completed");
    return *record.status == QLatin1String("cancelled") ? QStringLiteral("history_cancelled")
                                                        : QStringLiteral("history_error");
}

// What a failed or cancelled record's feedback says about its texts, without the texts.
void insertTextFacts(QMap<QString, QString>& map, const TranscriptionRecord& record) {
    const QString text = record.decryptedText();
    map.insert(QStringLiteral("has_text"), flag(!text.trimmed().isEmpty()));
    map.insert(QStringLiteral("text_length"), QString::number(TessimarCore::TextCharacters::count(text)));
    map.insert(QStringLiteral("has_refined_text"),
               flag(record.refinedText && !record.refinedText->trimmed().isEmpty()));
    map.insert(
        QStringLiteral("refined_text_length"),
        QString::number(record.refinedText ? TessimarCore::TextCharacters::count(*record.refinedText) : 0));
}

QMap<QString, QString> productionExtraData(const TranscriptionRecord& record) {
    QMap<QString, QString> data{
        {QStringLiteral("record_id"), CommonKit::uuidText(record.id)},
        {QStringLiteral("feedback_context"), historyFeedbackContext(record)},
        {QStringLiteral("mode"), record.mode},
        {QStringLiteral("language"), record.language.value_or(QString())},
        {QStringLiteral("word_count"), QString::number(record.wordCount)},
        {QStringLiteral("app_name"), record.appName.value_or(QString())},
        {QStringLiteral("app_bundle_id"), record.appBundleId.value_or(QString())},
        {QStringLiteral("app_type"), record.appType.value_or(QString())},
    };
    if (record.duration)
        data.insert(QStringLiteral("duration"), seconds(*record.duration));
    insertIfPresent(data, QStringLiteral("status"), record.status);
    insertIfPresent(data, QStringLiteral("app_version"), record.metaAppVersion);
    insertIfPresent(data, QStringLiteral("recording_mode"), record.recordingMode);
    insertIfPresent(data, QStringLiteral("target_translation_language"), record.targetTranslationLanguage);
    if (record.errorReason)
        data.insert(QStringLiteral("error_reason"), HistoryErrorReason(*record.errorReason).feedbackKey());
    if (const auto diagnostics = record.decodedSessionDiagnostics()) {
        insertIfPresent(data, QStringLiteral("streaming_session_id"), diagnostics->streamingSessionId);
        insertIfPresent(data, QStringLiteral("streaming_recovery_trigger"),
                        diagnostics->streamingRecoveryTrigger);
        if (diagnostics->streamingCommitSent)
            data.insert(QStringLiteral("streaming_commit_sent"), flag(*diagnostics->streamingCommitSent));
        insertIfPresent(data, QStringLiteral("logical_action_id"), diagnostics->logicalActionId);
    }
    if (record.status)
        insertTextFacts(data, record);
    data.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    return data;
}

QMap<QString, QString> developerExtraData(const TranscriptionRecord& record) {
    const bool playable = record.canPlayHistoryAudio();
    QMap<QString, QString> data{
        {QStringLiteral("record_id"), CommonKit::uuidText(record.id)},
        {QStringLiteral("feedback_context"), historyFeedbackContext(record)},
        {QStringLiteral("mode"), record.mode},
        {QStringLiteral("language"), record.language.value_or(QString())},
        {QStringLiteral("asr_provider"), FieldEncryptor::decrypt(record.asrProvider).value_or(QString())},
        {QStringLiteral("refine_model"), FieldEncryptor::decrypt(record.refineModel).value_or(QString())},
        {QStringLiteral("app_name"), record.appName.value_or(QString())},
        {QStringLiteral("can_retry"), flag(record.canRetry())},
        {QStringLiteral("has_audio"), flag(playable)},
        {QStringLiteral("playback_audio_source"),
         playable ? QStringLiteral("history_audio") : QStringLiteral("none")},
        {QStringLiteral("playback_audio_available"), flag(playable)},
        {QStringLiteral("audio_file_size"),
         record.audioFileSize ? QString::number(*record.audioFileSize) : QString()},
        {QStringLiteral("audio_file_type"),
         FieldEncryptor::decrypt(record.audioFileType).value_or(QString())},
    };
    if (const auto summary = record.decodedAlphaDebugSummary()) {
        const QString model = summary->asrModelUsed.value_or(QString()).trimmed();
        if (!model.isEmpty()) {
            data.insert(QStringLiteral("asr_model_used"), model);
            data.insert(QStringLiteral("asr_provider"), model);
        }
        if (summary->streamingUsedFallback)
            data.insert(QStringLiteral("asr_mode"), *summary->streamingUsedFallback
                                                        ? QStringLiteral("http_fallback")
                                                        : QStringLiteral("streaming"));
    }
    QMap<QString, QString> taken = feedbackDiagnosticsFields(record);
    if (record.status) {
        insertTextFacts(data, record);
        if (record.errorReason)
            data.insert(QStringLiteral("error_reason"),
                        HistoryErrorReason(*record.errorReason).feedbackKey());
        taken.remove(QStringLiteral("error_reason"));
    }
    for (auto entry = taken.cbegin(); entry != taken.cend(); ++entry) {
        if (!data.contains(entry.key()))
            data.insert(entry.key(), entry.value());
    }
    return data;
}

} // namespace

QMap<QString, QString> feedbackDiagnosticsFields(const TranscriptionRecord& record) {
    QMap<QString, QString> fields;
    if (record.duration)
        fields.insert(QStringLiteral("duration"), seconds(*record.duration));
    insertIfPresent(fields, QStringLiteral("status"), record.status);
    insertIfPresent(fields, QStringLiteral("error_reason"), record.errorReason);
    insertIfPresent(fields, QStringLiteral("app_version"), record.metaAppVersion);
    insertIfPresent(fields, QStringLiteral("recording_mode"), record.recordingMode);
    insertIfPresent(fields, QStringLiteral("target_translation_language"), record.targetTranslationLanguage);
    insertIfPresent(fields, QStringLiteral("app_bundle_id"), record.appBundleId);
    insertIfPresent(fields, QStringLiteral("app_type"), record.appType);
    if (const auto diagnostics = record.decodedSessionDiagnostics())
        fields.insert(diagnosticsEntries(*diagnostics));
    return fields;
}

QMap<QString, QString> historyFeedbackExtraData(const TranscriptionRecord& record,
                                                FeedbackMetadataPolicy policy, bool includeTranscript) {
    QMap<QString, QString> data = policy == FeedbackMetadataPolicy::production ? productionExtraData(record)
                                                                               : developerExtraData(record);
    if (!includeTranscript)
        return data;
    const QString shown = record.displayText();
    data.insert(QStringLiteral("display_text"), shown);
    if (!record.status) {
        data.insert(QStringLiteral("text"), shown);
        const QString raw = record.decryptedText();
        if (!raw.isEmpty())
            data.insert(QStringLiteral("raw_text"), raw);
    }
    return data;
}

} // namespace OrvoKeyboard
