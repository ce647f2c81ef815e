#pragma once

#include <QStringView>

namespace TessimarCore {

// Counts the words of a transcript: every CJK ideograph or kana is a word of its own; any other run of
// letters and digits is one word.
class WordCounter {
public:
    static qsizetype count(QStringView text);
};

} // namespace TessimarCore
