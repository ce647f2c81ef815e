#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// A row's place in its day's card: the whole card, its top, between, or its bottom.
enum class HistoryCardRowPosition { only, first, middle, last };

namespace HistoryCardRowPositions {

// Of the row at `index` among `count` rows.
HistoryCardRowPosition of(qsizetype index, qsizetype count);
QString rawValue(HistoryCardRowPosition position);
std::optional<HistoryCardRowPosition> fromRawValue(const QString& rawValue);
// The top and bottom rows of a card round their outer corners.
bool roundsTop(HistoryCardRowPosition position);
bool roundsBottom(HistoryCardRowPosition position);
// A divider separates the row from the next one of its card.
bool hasDividerBelow(HistoryCardRowPosition position);

} // namespace HistoryCardRowPositions

} // namespace OrvoKeyboard
