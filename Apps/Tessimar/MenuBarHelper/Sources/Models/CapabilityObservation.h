#pragma once

#include <QDateTime>
#include <QString>

#include <Models/InsertionStrategy.h>
#include <optional>

namespace OrvoKeyboardHelper {

// What a field read back right after an accessibility insertion.
struct CapabilityObservation {
    InsertionStrategy strategy = InsertionStrategy::unknown;
    QString reason;
    bool axValueReadable = false;
    // UTF-16 code units.
    std::optional<qint64> axValueLength;
    std::optional<qint64> axNumberOfCharacters;
    bool rangeReadWorked = false;
    QDateTime observedAt;
};

} // namespace OrvoKeyboardHelper
