#pragma once

#include <QUuid>
#include <QVariantMap>

namespace OrvoKeyboard {
class InterProcessChannel;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// "<base>.transcriptionComplete": tells the main program that a dictation's record was saved or rewritten,
// so that its history shows it.
namespace TranscriptionCompleteNotice {

// {"recordID": the upper-case identifier}.
QVariantMap userInfo(const QUuid& recordID);
// Posts the notice for `recordID` to the main program on `channel`.
void post(OrvoKeyboard::InterProcessChannel& channel, const QUuid& recordID);

} // namespace TranscriptionCompleteNotice
} // namespace OrvoKeyboardHelper
