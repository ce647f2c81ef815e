#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// What a history record's detail sheet presents it as.
enum class HistoryRecordDetailKind { transcription, translation, edit };

namespace HistoryRecordDetailKinds {

// An edit by its recording mode; else a translation when it has a known target; else a transcription.
HistoryRecordDetailKind of(const TranscriptionRecord& record);
// Nothing for a plain transcription.
std::optional<QString> localizedName(HistoryRecordDetailKind kind);

} // namespace HistoryRecordDetailKinds
} // namespace OrvoKeyboard
