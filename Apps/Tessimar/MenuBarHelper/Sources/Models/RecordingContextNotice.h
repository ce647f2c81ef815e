#pragma once

#include <QString>
#include <QUuid>

namespace OrvoKeyboardHelper {

// The short microphone notice of one recording operation.
struct RecordingContextNotice {
    enum class Style { informational, fallbackWarning };

    QUuid operationID;
    QString visibleText;
    QString accessibilityLabel;
    Style style = Style::informational;

    friend bool operator==(const RecordingContextNotice&, const RecordingContextNotice&) = default;
};

} // namespace OrvoKeyboardHelper
