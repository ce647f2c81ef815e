#include <Shared/Models/HistoryDateFormats.h>
#include <Shared/Models/HistoryRecordDetailContent.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>

#include <QLocale>

namespace OrvoKeyboard {
HistoryRecordDetailContent::HistoryRecordDetailContent(const TranscriptionRecord& record)
    : id(record.id)
    , timestamp(QLocale().toString(record.createdAt.toLocalTime(), HistoryDateFormats::mediumDateShortTime()))
    , kind(HistoryRecordDetailKinds::of(record))
    , duration(record.formattedDuration())
    , text(record.displayText())
    , canCopy(!record.status)
    , durationSeconds(record.duration) {
    if (const auto language = record.targetTranslationLanguageEnum())
        targetLanguageDisplayName = language->displayName;
    if (record.appName && !record.appName->trimmed().isEmpty())
        appName = record.appName->trimmed();
    if (record.canPlayHistoryAudio())
        audioFilename = FieldEncryptor::decrypt(record.audioFilename)->trimmed();
}

QList<HistoryRecordDetailMetadataItem> HistoryRecordDetailContent::metadataItems() const {
    QList<HistoryRecordDetailMetadataItem> items{{QStringLiteral("timestamp"), std::nullopt, timestamp}};
    if (const auto name = HistoryRecordDetailKinds::localizedName(kind)) {
        if (kind == HistoryRecordDetailKind::edit) {
            items.append({QStringLiteral("type"), QStringLiteral("pencil"), *name});
        } else {
            const QString suffix =
                targetLanguageDisplayName ? QStringLiteral(" · ") + *targetLanguageDisplayName : QString();
            items.append({QStringLiteral("type"), QStringLiteral("globe"), *name + suffix});
        }
    }
    if (kind == HistoryRecordDetailKind::edit && targetLanguageDisplayName)
        items.append({QStringLiteral("targetLanguage"), QStringLiteral("globe"), *targetLanguageDisplayName});
    if (appName)
        items.append({QStringLiteral("app"), QStringLiteral("app"), *appName});
    if (duration)
        items.append({QStringLiteral("duration"), QStringLiteral("timer"), *duration});
    return items;
}

} // namespace OrvoKeyboard
