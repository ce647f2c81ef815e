#pragma once

#include <QString>

namespace OrvoKeyboard {

// Counts the words of a dictated text: each CJK ideograph or kana is a word of its own, and each run of
// letters and digits elsewhere is one word. One pass over the Unicode scalars, no allocation.
namespace WordCounter {

qint64 count(const QString& text);

} // namespace WordCounter
} // namespace OrvoKeyboard
