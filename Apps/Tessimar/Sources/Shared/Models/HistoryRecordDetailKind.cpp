#include <Shared/Models/HistoryRecordDetailKind.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboard {

namespace HistoryRecordDetailKinds {

HistoryRecordDetailKind of(const TranscriptionRecord& record) {
    if (record.historyRecordingMode() == HistoryRecordingMode::edit)
        return HistoryRecordDetailKind::edit;
    if (record.targetTranslationLanguageEnum())
        return HistoryRecordDetailKind::translation;
    return HistoryRecordDetailKind::transcription;
}

std::optional<QString> localizedName(HistoryRecordDetailKind kind) {
    switch (kind) {
    case HistoryRecordDetailKind::transcription:
        return std::nullopt;
    case HistoryRecordDetailKind::translation:
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.detail.type.translation"));
    case HistoryRecordDetailKind::edit:
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.detail.type.edit"));
    }
    return std::nullopt;
}

} // namespace HistoryRecordDetailKinds

} // namespace OrvoKeyboard
