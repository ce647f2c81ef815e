#include <Shared/Models/HistoryRecordDetailKind.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedText.h>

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
        return TessimarCore::localizedText("history.detail.type.translation", "Translation");
    case HistoryRecordDetailKind::edit:
        return TessimarCore::localizedText("history.detail.type.edit", "Edit");
    }
    return std::nullopt;
}

} // namespace HistoryRecordDetailKinds

} // namespace OrvoKeyboard
