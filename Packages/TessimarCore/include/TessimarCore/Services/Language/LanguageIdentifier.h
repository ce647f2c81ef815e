#pragma once

#include <QList>
#include <QString>

namespace TessimarCore {

// A small script-based language identification for CJK text: it answers whether a text looks Japanese,
// Chinese or Korean, with a probability per language. Kana and Hangul decide at once; a text of Han
// characters alone is judged by the characters only one of the languages writes (Japanese shinjitai and
// kokuji, Chinese simplified forms and particles). Languages are reported as "ja", "ko" and "zh".
class LanguageIdentifier {
public:
    struct Hypothesis {
        QString language;
        double probability = 0;
        friend bool operator==(const Hypothesis&, const Hypothesis&) = default;
    };

    // At most `maxCount` hypotheses, the most probable first; none for a text without CJK evidence.
    static QList<Hypothesis> hypotheses(const QString& text, int maxCount);
};

} // namespace TessimarCore
