#include <MainApp/Views/History/HistoryCardRowPosition.h>

namespace OrvoKeyboard::HistoryCardRowPositions {

HistoryCardRowPosition of(qsizetype index, qsizetype count) {
    if (count <= 1)
        return HistoryCardRowPosition::only;
    if (index == 0)
        return HistoryCardRowPosition::first;
    return index == count - 1 ? HistoryCardRowPosition::last : HistoryCardRowPosition::middle;
}

QString rawValue(HistoryCardRowPosition position) {
    switch (position) {
    case HistoryCardRowPosition::only:
        return QStringLiteral("only");
    case HistoryCardRowPosition::first:
        return QStringLiteral("first");
    case HistoryCardRowPosition::middle:
        return QStringLiteral("middle");
    case HistoryCardRowPosition::last:
        return QStringLiteral("last");
    }
    return {};
}

std::optional<HistoryCardRowPosition> fromRawValue(const QString& raw) {
    for (const HistoryCardRowPosition position :
         {HistoryCardRowPosition::only, HistoryCardRowPosition::first, HistoryCardRowPosition::middle,
          HistoryCardRowPosition::last})
        if (rawValue(position) == raw)
            return position;
    return std::nullopt;
}

bool roundsTop(HistoryCardRowPosition position) {
    return position == HistoryCardRowPosition::only || position == HistoryCardRowPosition::first;
}

bool roundsBottom(HistoryCardRowPosition position) {
    return position == HistoryCardRowPosition::only || position == HistoryCardRowPosition::last;
}

bool hasDividerBelow(HistoryCardRowPosition position) {
    return position == HistoryCardRowPosition::first || position == HistoryCardRowPosition::middle;
}

} // namespace OrvoKeyboard::HistoryCardRowPositions
