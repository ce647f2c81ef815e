#include "RecordingOverlayLayoutMetrics.h"

#include "ClipboardPromptLayout.h"
#include "OverlayErrorPromptLayout.h"
#include "VoiceEditResultPopupLayout.h"

#include <CommonUI/Symbols.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboardHelper::RecordingOverlayLayoutMetrics {

using TessimarCore::LocalizedStrings;

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

double textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

QSizeF hintPopupSize(const TessimarCore::HintContent& hint) {
    const double title = textWidth(hint.title, systemFont(14, QFont::DemiBold));
    const double description = hint.description ? textWidth(*hint.description, systemFont(13)) : 0;
    const double width = std::ceil(std::max(title, description) + 32);
    return {std::clamp(width, 240.0, 360.0), 78};
}

QSizeF recordingContextNoticeSize(const QString& visibleText) {
    const double natural = std::ceil(textWidth(visibleText, systemFont(13, QFont::Medium)) + 43 + 4);
    const double width = std::clamp(natural, 180.0, 360.0);
    return {width, natural > width ? 50.0 : 34.0};
}

double modeIndicatorWidth(const RecordingModeIndicatorContent& content) {
    const double text = textWidth(content.text, systemFont(13, QFont::Medium));
    const double icon = CommonUI::Symbols::width(content.icon, 12).value_or(12);
    return std::clamp(std::ceil(text + 24 + icon + 6), 140.0, 360.0);
}

QSizeF barSize(ContainerPhase phase, bool recordingTimeShown, bool processingCancelShown) {
    switch (phase) {
    case ContainerPhase::hidden:
        return {};
    case ContainerPhase::idle:
        return {40, 6};
    case ContainerPhase::hover:
    case ContainerPhase::starting:
    case ContainerPhase::recording:
    case ContainerPhase::editingSelection:
        return {70, 34};
    case ContainerPhase::recordingDictating:
        return {82, 34};
    case ContainerPhase::recordingHandsFree:
    case ContainerPhase::recordingTranslation:
        return {recordingTimeShown ? 202.0 : 92.0, 34};
    case ContainerPhase::recordingHandsFreeDictating:
        return {recordingTimeShown ? 178.0 : 92.0, 34};
    case ContainerPhase::transcribing:
    case ContainerPhase::refining:
    case ContainerPhase::retrying:
        return {processingCancelShown ? 120.0 : 92.0, 34};
    }
    return {};
}

QSizeF hitRegionSize(const PopupContent& popup, const QString& transcribedText,
                     const std::optional<OverlayErrorPromptContent>& errorPromptContent) {
    if (const auto* hint = popup.hint())
        return hintPopupSize(*hint);
    if (popup.alert())
        return {360, 176};
    if (const auto* prompt = popup.as<PopupContent::ClipboardPrompt>())
        return {360, ClipboardPromptLayout::cardHeight(transcribedText, prompt->state, prompt->notSaved)};
    if (const auto* result = popup.as<PopupContent::VoiceCommandResult>())
        return {440,
                VoiceEditResultPopupLayout::cardHeight(transcribedText, result->state, result->notSaved)};
    const auto* error = popup.as<PopupContent::Error>();
    const OverlayErrorPromptContent content = errorPromptContent.value_or(
        OverlayErrorPromptContent{LocalizedStrings::localized(QStringLiteral("error.popup.title")),
                                  error->message, OverlayErrorPromptAction::retry});
    const OverlayErrorPromptLayout layout(content);
    return {layout.width, layout.height};
}

} // namespace OrvoKeyboardHelper::RecordingOverlayLayoutMetrics
