#pragma once

#include <QRectF>
#include <QString>

#include <MainApp/Views/History/HistoryCardRowPosition.h>

namespace OrvoKeyboard {

// The outline and the fill shape of one card row, as SVG path data in the row's own coordinates. The
// outline is inset by half a point so a 1-point stroke stays inside the row; its corner radius is 14 or,
// in a row too small for that, half the inset height or width. A `first` row's outline is open at the
// bottom, a `last` row's at the top, a `middle` row draws its two sides only, and open ends run to the
// row's own edges so the sides of stacked rows join; the lines between rows are dividers, not outline.
// The fill rounds the card's outer corners at 14 (clamped only to fit the row).
namespace HistoryCardRowBorder {

inline constexpr double cornerRadius = 14;

double outlineRadius(const QRectF& rect);
QString outlinePath(const QRectF& rect, HistoryCardRowPosition position);
QString fillPath(const QRectF& rect, HistoryCardRowPosition position);

} // namespace HistoryCardRowBorder

} // namespace OrvoKeyboard
