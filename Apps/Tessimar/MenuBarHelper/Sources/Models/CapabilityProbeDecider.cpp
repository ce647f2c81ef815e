#include <Models/CapabilityProbeDecider.h>

namespace OrvoKeyboardHelper::CapabilityProbeDecider {

std::pair<InsertionStrategy, QString>
decide(std::optional<qint64> fullLength, std::optional<qint64> numberOfCharacters, qint64 insertedLength) {
    if (!fullLength)
        return {InsertionStrategy::cursorAnchored, QStringLiteral("AXValue unreadable, range reads only")};
    if (*fullLength < insertedLength) {
        return {InsertionStrategy::cursorAnchored,
                QStringLiteral("AXValue shorter than inserted text (%1/%2)")
                    .arg(*fullLength)
                    .arg(insertedLength)};
    }
    // Up to 5 missing characters still count as the whole value; no count below 6 can say otherwise, and
    // testing that first keeps the subtraction in range.
    if (numberOfCharacters && *numberOfCharacters > 5 && *fullLength < *numberOfCharacters - 5) {
        return {InsertionStrategy::cursorAnchored,
                QStringLiteral("AXValue truncated (%1/%2)").arg(*fullLength).arg(*numberOfCharacters)};
    }
    return {InsertionStrategy::fullTextContains,
            QStringLiteral("AXValue readable · %1 chars").arg(*fullLength)};
}

} // namespace OrvoKeyboardHelper::CapabilityProbeDecider
