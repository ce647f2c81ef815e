#include <Shared/Models/HistoryRecordingMode.h>

namespace OrvoKeyboard::HistoryRecordingModes {

QString rawValue(HistoryRecordingMode mode) {
    return mode == HistoryRecordingMode::edit ? QStringLiteral("edit") : QStringLiteral("dictation");
}

std::optional<HistoryRecordingMode> fromRawValue(const QString& rawValue) {
    if (rawValue == QLatin1String("dictation"))
        return HistoryRecordingMode::dictation;
    if (rawValue == QLatin1String("edit"))
        return HistoryRecordingMode::edit;
    return std::nullopt;
}

HistoryRecordingMode infer(const std::optional<ProcessingMeta>& meta,
                           const std::optional<DictationContext>& context) {
    if (meta && meta->refineKind)
        return *meta->refineKind == QLatin1String("edit") ? HistoryRecordingMode::edit
                                                          : HistoryRecordingMode::dictation;
    if (context && context->inputContext && context->inputContext->effectiveSelectedText())
        return HistoryRecordingMode::edit;
    return HistoryRecordingMode::dictation;
}

} // namespace OrvoKeyboard::HistoryRecordingModes
