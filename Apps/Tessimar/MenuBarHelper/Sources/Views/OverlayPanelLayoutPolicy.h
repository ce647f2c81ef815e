#pragma once

#include "OverlayLayoutInputs.h"
#include "OverlayPanelLayout.h"

#include <QSizeF>

#include <Models/OverlayPresentation.h>
#include <optional>

namespace OrvoKeyboardHelper::OverlayPanelLayoutPolicy {

// The bar at the bottom, the mode-indicator row 4 above it (34 high, a click region of its own) and the
// notice row on top (no region).
OverlayPanelLayout stackedPanelLayout(QSizeF barSize, std::optional<double> modeIndicatorWidth,
                                      std::optional<QSizeF> recordingContextNoticeSize);

// The panel for `presentation`: a popup alone, nothing for a hidden pill, else the pill with the rows its
// phase shows above it. The toast never takes room.
OverlayPanelLayout panelLayout(const OverlayPresentation& presentation, const OverlayLayoutInputs& inputs);

} // namespace OrvoKeyboardHelper::OverlayPanelLayoutPolicy
