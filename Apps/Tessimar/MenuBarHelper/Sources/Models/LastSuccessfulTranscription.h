#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace OrvoKeyboardHelper {

// The newest successful dictation, shown by the popover.
struct LastSuccessfulTranscription {
    QUuid recordID;
    QString text;
    QDateTime createdAt;
    friend bool operator==(const LastSuccessfulTranscription&, const LastSuccessfulTranscription&) = default;
};

} // namespace OrvoKeyboardHelper
