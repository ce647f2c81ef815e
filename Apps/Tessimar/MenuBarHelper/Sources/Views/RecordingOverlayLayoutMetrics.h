#pragma once

#include <TessimarCore/Models/HintContent.h>

#include <QFont>
#include <QSizeF>
#include <QString>

#include <Models/ContainerPhase.h>
#include <Models/OverlayErrorPromptContent.h>
#include <Models/PopupContent.h>
#include <Models/RecordingModeIndicatorContent.h>
#include <optional>

namespace OrvoKeyboardHelper::RecordingOverlayLayoutMetrics {

// The overlay's font: the desktop's user-interface family at `pixelSize` (the overlay's points are
// logical pixels) and `weight`.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// The single-line width of `text` in `font`.
double textWidth(const QString& text, const QFont& font);

QSizeF hintPopupSize(const TessimarCore::HintContent& hint);
QSizeF recordingContextNoticeSize(const QString& visibleText);
double modeIndicatorWidth(const RecordingModeIndicatorContent& content);

// The pill of `phase`; `hidden` has none and gives an empty size.
QSizeF barSize(ContainerPhase phase, bool recordingTimeShown, bool processingCancelShown);

// The card of a popup, which is also its click region.
QSizeF hitRegionSize(const PopupContent& popup, const QString& transcribedText,
                     const std::optional<OverlayErrorPromptContent>& errorPromptContent);

} // namespace OrvoKeyboardHelper::RecordingOverlayLayoutMetrics
