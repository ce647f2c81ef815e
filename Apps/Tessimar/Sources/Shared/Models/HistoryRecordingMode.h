#pragma once

#include <Shared/Models/DictationContext.h>
#include <Shared/Models/ProcessingMeta.h>

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Whether a history record is a plain dictation or a voice edit of selected text. Stored as its raw value.
enum class HistoryRecordingMode { dictation, edit };

namespace HistoryRecordingModes {

QString rawValue(HistoryRecordingMode mode);
std::optional<HistoryRecordingMode> fromRawValue(const QString& rawValue);

// Never fails: the metadata's refinement kind decides when there is one ("edit" gives edit); otherwise a
// real selection in the context's focused field makes it an edit; a dictation in every other case.
HistoryRecordingMode infer(const std::optional<ProcessingMeta>& meta,
                           const std::optional<DictationContext>& context);

} // namespace HistoryRecordingModes
} // namespace OrvoKeyboard
