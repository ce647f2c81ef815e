#include "OverlayPanelLayoutPolicy.h"

#include "RecordingOverlayLayoutMetrics.h"

#include <algorithm>
#include <cmath>

namespace OrvoKeyboardHelper::OverlayPanelLayoutPolicy {

namespace {

OverlayPanelLayout wholePanel(QSizeF size) {
    const QSizeF panel(std::max(1.0, std::ceil(size.width())), std::max(1.0, std::ceil(size.height())));
    return {{QRectF(QPointF(0, 0), panel)}, panel};
}

} // namespace

OverlayPanelLayout stackedPanelLayout(QSizeF barSize, std::optional<double> modeIndicatorWidth,
                                      std::optional<QSizeF> recordingContextNoticeSize) {
    const double barWidth = std::ceil(barSize.width());
    const double barHeight = std::ceil(barSize.height());
    const double indicatorWidth = modeIndicatorWidth ? std::ceil(*modeIndicatorWidth) : 0;
    const double noticeWidth =
        recordingContextNoticeSize ? std::ceil(recordingContextNoticeSize->width()) : 0;
    const double noticeShare =
        recordingContextNoticeSize ? std::ceil(recordingContextNoticeSize->height()) + 4 : 0;

    const double panelWidth = std::max({1.0, barWidth, indicatorWidth, noticeWidth});
    OverlayPanelLayout layout;
    layout.interactiveRegions.append(QRectF((panelWidth - barWidth) / 2, 0, barWidth, barHeight));
    if (modeIndicatorWidth)
        layout.interactiveRegions.append(
            QRectF((panelWidth - indicatorWidth) / 2, barHeight + 4, indicatorWidth, 34));
    layout.panelSize =
        QSizeF(panelWidth, std::max(1.0, noticeShare + barHeight + (modeIndicatorWidth ? 38.0 : 0.0)));
    return layout;
}

OverlayPanelLayout panelLayout(const OverlayPresentation& presentation, const OverlayLayoutInputs& inputs) {
    using namespace RecordingOverlayLayoutMetrics;
    if (presentation.popup)
        return wholePanel(
            hitRegionSize(*presentation.popup, inputs.transcribedText, inputs.errorPromptContent));
    if (presentation.container == ContainerPhase::hidden)
        return {{}, QSizeF(1, 1)};

    const QSizeF bar =
        barSize(presentation.container, inputs.recordingTimeShown, inputs.processingCancelShown);
    std::optional<QSizeF> notice;
    if (presentation.recordingContextNotice)
        notice = recordingContextNoticeSize(presentation.recordingContextNotice->notice.visibleText);
    std::optional<double> indicator;
    if (inputs.modeIndicator)
        indicator = modeIndicatorWidth(*inputs.modeIndicator);

    switch (presentation.container) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
        if (notice)
            return stackedPanelLayout(bar, std::nullopt, notice);
        if (inputs.showHandsFreeHint)
            return stackedPanelLayout(bar, indicator, std::nullopt);
        return wholePanel(bar);
    case ContainerPhase::recordingTranslation:
    case ContainerPhase::editingSelection:
        return stackedPanelLayout(bar, indicator, notice);
    default:
        if (notice)
            return stackedPanelLayout(bar, std::nullopt, notice);
        return wholePanel(bar);
    }
}

} // namespace OrvoKeyboardHelper::OverlayPanelLayoutPolicy
