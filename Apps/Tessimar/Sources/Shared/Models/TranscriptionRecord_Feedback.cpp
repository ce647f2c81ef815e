#include <CommonKit/UuidText.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Support/JsonFields.h>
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

} // namespace

void TranscriptionRecord::setSessionDiagnostics(const std::optional<ProcessingMeta>& meta) {
    const auto diagnostics = SessionDiagnostics::from(meta);
    if (!diagnostics)
        return;
    sessionDiagnostics =
        FieldEncryptor::encrypt(QString::fromUtf8(JsonFields::serialize(diagnostics->toJson())));
}

QString TranscriptionRecord::historyFeedbackContext() const {
    if (!status)
        return QStringLiteral("history_completed");
    return *status == QLatin1String("cancelled") ? QStringLiteral("history_cancelled")
                                                 : QStringLiteral("history_error");
}

QMap<QString, QString> TranscriptionRecord::feedbackDiagnosticsFields() const {
    QMap<QString, QString> fields;
    if (duration)
        fields.insert(QStringLiteral("duration"), seconds(*duration));
    insertIfPresent(fields, QStringLiteral("status"), status);
    insertIfPresent(fields, QStringLiteral("error_reason"), errorReason);
    insertIfPresent(fields, QStringLiteral("app_version"), metaAppVersion);
    insertIfPresent(fields, QStringLiteral("recording_mode"), recordingMode);
    insertIfPresent(fields, QStringLiteral("target_translation_language"), targetTranslationLanguage);
    insertIfPresent(fields, QStringLiteral("app_bundle_id"), appBundleId);
    insertIfPresent(fields, QStringLiteral("app_type"), appType);
    if (const auto diagnostics = decodedSessionDiagnostics())
        fields.insert(diagnosticsEntries(*diagnostics));
    return fields;
}

namespace {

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

} // namespace

QMap<QString, QString> TranscriptionRecord::productionHistoryFeedbackExtraData() const {
    QMap<QString, QString> data{
        {QStringLiteral("record_id"), CommonKit::uuidText(id)},
        {QStringLiteral("feedback_context"), historyFeedbackContext()},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("language"), language.value_or(QString())},
        {QStringLiteral("word_count"), QString::number(wordCount)},
        {QStringLiteral("app_name"), appName.value_or(QString())},
        {QStringLiteral("app_bundle_id"), appBundleId.value_or(QString())},
        {QStringLiteral("app_type"), appType.value_or(QString())},
    };
    if (duration)
        data.insert(QStringLiteral("duration"), seconds(*duration));
    insertIfPresent(data, QStringLiteral("status"), status);
    insertIfPresent(data, QStringLiteral("app_version"), metaAppVersion);
    insertIfPresent(data, QStringLiteral("recording_mode"), recordingMode);
    insertIfPresent(data, QStringLiteral("target_translation_language"), targetTranslationLanguage);
    if (errorReason)
        data.insert(QStringLiteral("error_reason"), feedbackErrorReasonKey(*errorReason));
    if (const auto diagnostics = decodedSessionDiagnostics()) {
        insertIfPresent(data, QStringLiteral("streaming_session_id"), diagnostics->streamingSessionId);
        insertIfPresent(data, QStringLiteral("streaming_recovery_trigger"),
                        diagnostics->streamingRecoveryTrigger);
        if (diagnostics->streamingCommitSent)
            data.insert(QStringLiteral("streaming_commit_sent"), flag(*diagnostics->streamingCommitSent));
        insertIfPresent(data, QStringLiteral("logical_action_id"), diagnostics->logicalActionId);
    }
    if (status)
        insertTextFacts(data, *this);
    data.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    return data;
}

QMap<QString, QString> TranscriptionRecord::developerHistoryFeedbackExtraData() const {
    const bool playable = canPlayHistoryAudio();
    QMap<QString, QString> data{
        {QStringLiteral("record_id"), CommonKit::uuidText(id)},
        {QStringLiteral("feedback_context"), historyFeedbackContext()},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("language"), language.value_or(QString())},
        {QStringLiteral("asr_provider"), FieldEncryptor::decrypt(asrProvider).value_or(QString())},
        {QStringLiteral("refine_model"), FieldEncryptor::decrypt(refineModel).value_or(QString())},
        {QStringLiteral("app_name"), appName.value_or(QString())},
        {QStringLiteral("can_retry"), flag(canRetry())},
        {QStringLiteral("has_audio"), flag(playable)},
        {QStringLiteral("playback_audio_source"),
         playable ? QStringLiteral("history_audio") : QStringLiteral("none")},
        {QStringLiteral("playback_audio_available"), flag(playable)},
        {QStringLiteral("audio_file_size"), audioFileSize ? QString::number(*audioFileSize) : QString()},
        {QStringLiteral("audio_file_type"), FieldEncryptor::decrypt(audioFileType).value_or(QString())},
    };
    if (const auto summary = decodedAlphaDebugSummary()) {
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
    QMap<QString, QString> taken = feedbackDiagnosticsFields();
    if (status) {
        insertTextFacts(data, *this);
        if (errorReason)
            data.insert(QStringLiteral("error_reason"), feedbackErrorReasonKey(*errorReason));
        taken.remove(QStringLiteral("error_reason"));
    }
    for (auto entry = taken.cbegin(); entry != taken.cend(); ++entry) {
        if (!data.contains(entry.key()))
            data.insert(entry.key(), entry.value());
    }
    return data;
}

QMap<QString, QString> TranscriptionRecord::historyFeedbackExtraData(FeedbackMetadataPolicy policy,
                                                                     bool includeTranscript) const {
    QMap<QString, QString> data = policy == FeedbackMetadataPolicy::production
                                      ? productionHistoryFeedbackExtraData()
                                      : developerHistoryFeedbackExtraData();
    if (!includeTranscript)
        return data;
    const QString shown = displayText();
    data.insert(QStringLiteral("display_text"), shown);
    if (!status) {
        data.insert(QStringLiteral("text"), shown);
        const QString raw = decryptedText();
        if (!raw.isEmpty())
            data.insert(QStringLiteral("raw_text"), raw);
    }
    return data;
}

} // namespace OrvoKeyboard
