#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/DictationPunctuationMode.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/Services/Language/DictationPunctuationPostprocessor.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <QSet>

#include <algorithm>
#include <vector>

namespace TessimarCore {
namespace {

// A final full stop of an utterance this short is dropped in the smart mode.
constexpr qsizetype shortUtteranceLength = 30;

QSet<QString> setOf(std::initializer_list<char16_t> characters) {
    QSet<QString> set;
    for (const char16_t c : characters)
        set.insert(QString(QChar(c)));
    return set;
}

const QSet<QString>& punctuationCharacters() {
    static const QSet<QString> set =
        setOf({0xFF0C, 0x3002, 0x3001, 0xFF01, 0xFF1F, 0xFF1B, 0xFF1A, u',', u'!',   u'?',   u';',
               u':',   0x2026, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, u'"', 0x300C, 0x300D, 0x300E,
               0x300F, 0x300A, 0x300B, 0xFF08, 0xFF09, u'(',   u')',   u'[', u']',   u'{',   u'}'});
    return set;
}

const QSet<QString>& chinesePunctuationCharacters() {
    static const QSet<QString> set =
        setOf({0xFF0C, 0x3002, 0x3001, 0xFF01, 0xFF1F, 0xFF1B, 0xFF1A, 0x201C, 0x201D, 0x2018, 0x2019, 0x300C,
               0x300D, 0x300E, 0x300F, 0x300A, 0x300B, 0xFF08, 0xFF09});
    return set;
}

const QSet<QString>& sentenceTerminators() {
    static const QSet<QString> set = setOf({0x3002, u'.', 0xFF01, u'!', 0xFF1F, u'?', 0x2026});
    return set;
}

const QSet<QString>& closingCharacters() {
    static const QSet<QString> set =
        setOf({0x201D, 0x2019, u'"', u'\'', 0xFF09, u')', u']', 0x3011, 0x300B, 0x300D, 0x300F});
    return set;
}

const QStringList& punctuationInstructionWords() {
    static const QStringList words{
        QStringLiteral("punctuation"),   QStringLiteral("period"),      QStringLiteral("comma"),
        QStringLiteral("question mark"), QStringLiteral("exclamation"), QStringLiteral("semicolon"),
        QStringLiteral("colon"),         QStringLiteral("quote"),       QStringLiteral("apostrophe"),
        QStringLiteral("bracket"),       QStringLiteral("parentheses"), QStringLiteral("标点"),
        QStringLiteral("标点符号"),      QStringLiteral("句号"),        QStringLiteral("逗号"),
        QStringLiteral("问号"),          QStringLiteral("感叹号"),      QStringLiteral("叹号"),
        QStringLiteral("分号"),          QStringLiteral("冒号"),        QStringLiteral("顿号"),
        QStringLiteral("引号"),          QStringLiteral("括号"),        QStringLiteral("省略号"),
        QStringLiteral("破折号")};
    return words;
}

bool isNewlineScalar(char16_t u) {
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Space, tab and the Unicode space separators.
bool isWhitespaceScalar(char16_t u) {
    return u == u'\t' || QChar(u).category() == QChar::Separator_Space;
}

template <typename Predicate>
bool everyScalar(QStringView character, Predicate predicate) {
    for (const QChar c : character) {
        if (!predicate(c.unicode()))
            return false;
    }
    return !character.isEmpty();
}

bool isNewlineCharacter(QStringView character) {
    return everyScalar(character, isNewlineScalar);
}

bool isWhitespaceCharacter(QStringView character) {
    return everyScalar(character, isWhitespaceScalar);
}

bool isAsciiDigit(QStringView character) {
    return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9';
}

bool isAsciiLetterOrDigit(QStringView character) {
    if (character.size() != 1)
        return false;
    const char16_t c = character[0].unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isIdeograph(char16_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

bool containsIdeograph(QStringView text) {
    for (const QChar c : text) {
        if (isIdeograph(c.unicode()))
            return true;
    }
    return false;
}

bool hasFinalFullStop(QStringView text) {
    return text.endsWith(u'.') || text.endsWith(u'\u3002');
}

bool isChinese(const QString& tag) {
    const auto normalized = PreferredLanguagesResolver::normalizedIdentifier(tag);
    return normalized && PreferredLanguagesResolver::isChineseIdentifier(*normalized);
}

// The text split into characters, with which of them sit in a structured token (a web address or an
// e-mail address: a run between whitespace that begins with a web prefix, or holds both "@" and ".").
struct CharacterTable {
    explicit CharacterTable(QStringView text)
        : characters(text) {
        const qsizetype count = characters.size();
        structured.assign(static_cast<std::size_t>(count), false);
        qsizetype start = 0;
        while (start < count) {
            if (isBoundary(start)) {
                ++start;
                continue;
            }
            qsizetype end = start;
            while (end < count && !isBoundary(end))
                ++end;
            const QString token = characters.slice(start, end).toString().toLower();
            const bool isStructured =
                token.startsWith(QLatin1String("http://")) || token.startsWith(QLatin1String("https://")) ||
                token.startsWith(QLatin1String("www.")) || (token.contains(u'@') && token.contains(u'.'));
            for (qsizetype i = start; i < end; ++i)
                structured[static_cast<std::size_t>(i)] = isStructured;
            start = end;
        }
    }

    bool isBoundary(qsizetype index) const {
        return isWhitespaceCharacter(characters[index]) || isNewlineCharacter(characters[index]);
    }
    QStringView at(qsizetype index) const {
        return index >= 0 && index < characters.size() ? characters[index] : QStringView();
    }

    TextCharacters characters;
    std::vector<bool> structured;
};

bool isNumberedListDot(const CharacterTable& table, qsizetype index) {
    if (index < 1 || !isAsciiDigit(table.at(index - 1)))
        return false;
    const QStringView next = table.at(index + 1);
    if (!next.isEmpty() && !isWhitespaceCharacter(next) && !isNewlineCharacter(next) &&
        !containsIdeograph(next) && !isAsciiLetterOrDigit(next))
        return false;
    for (qsizetype i = index - 2; i >= 0; --i) {
        const QStringView before = table.at(i);
        if (isAsciiDigit(before))
            continue;
        return isWhitespaceCharacter(before) || isNewlineCharacter(before);
    }
    return true;
}

bool replacedBySpace(const CharacterTable& table, qsizetype index) {
    const QStringView character = table.at(index);
    if (character.size() == 1 && character[0].unicode() < 0x80 &&
        table.structured[static_cast<std::size_t>(index)])
        return false;
    const char16_t c = character.size() == 1 ? character[0].unicode() : 0;
    const bool betweenLettersOrDigits =
        isAsciiLetterOrDigit(table.at(index - 1)) && isAsciiLetterOrDigit(table.at(index + 1));
    if (c == u'\'' || c == 0x2019) {
        if (betweenLettersOrDigits)
            return false;
    } else if (c == u'.' || c == 0xFF0E) {
        return !(betweenLettersOrDigits || isNumberedListDot(table, index));
    } else if (c == u':' || c == 0xFF1A) {
        return !(isAsciiDigit(table.at(index - 1)) && isAsciiDigit(table.at(index + 1)));
    }
    return punctuationCharacters().contains(character.toString());
}

} // namespace

std::optional<DictationPunctuationMode> DictationPunctuationMode::fromRawValue(const QString& rawValue) {
    for (const Value mode : allCases()) {
        if (DictationPunctuationMode(mode).rawValue() == rawValue)
            return DictationPunctuationMode(mode);
    }
    return std::nullopt;
}

QString DictationPunctuationMode::rawValue() const {
    switch (m_value) {
    case smart:
        return QStringLiteral("smart");
    case spaces:
        return QStringLiteral("spaces");
    case noSentenceFinalPunctuation:
        break;
    }
    return QStringLiteral("noSentenceFinalPunctuation");
}

DictationPunctuationMode DictationPunctuationMode::stored(CommonSettings::UserDefaults* defaults) {
    const auto fallback = defaults ? nullptr : TessimarCoreConfig::defaults();
    const auto value = (defaults ? defaults : fallback.get())->string(userDefaultsKey);
    return value ? fromRawValue(*value).value_or(defaultValue) : DictationPunctuationMode(defaultValue);
}

bool DictationPunctuationPostprocessor::shouldReplacePunctuationWithSpaces(
    const QString& text, const std::optional<QString>& detectedLanguage,
    const QStringList& preferredLanguages) {
    if (std::none_of(preferredLanguages.begin(), preferredLanguages.end(), isChinese))
        return false;
    if (const auto detected = PreferredLanguagesResolver::normalizedIdentifier(detectedLanguage);
        detected && !PreferredLanguagesResolver::isChineseIdentifier(*detected))
        return false;
    if (containsIdeograph(text))
        return true;
    const TextCharacters characters(text);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (chinesePunctuationCharacters().contains(characters[i].toString()))
            return true;
    }
    return false;
}

QString DictationPunctuationPostprocessor::removingSentenceFinalPunctuation(const QString& text) {
    const QString trimmed = text.trimmed();
    const TextCharacters characters(trimmed);
    qsizetype end = characters.size();
    while (end > 0 && closingCharacters().contains(characters[end - 1].toString()))
        --end;
    const qsizetype closingStart = end;
    while (end > 0 && sentenceTerminators().contains(characters[end - 1].toString()))
        --end;
    if (end == closingStart)
        return trimmed;
    return (characters.left(end).toString() + characters.from(closingStart).toString()).trimmed();
}

QString DictationPunctuationPostprocessor::replacingPunctuationWithSpaces(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const CharacterTable table(normalized);
    QString output;
    output.reserve(normalized.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < table.characters.size(); ++i) {
        const QStringView character = table.at(i);
        if (isNewlineCharacter(character)) {
            while (output.endsWith(u' '))
                output.chop(1);
            output.append(u'\n');
            pendingSpace = false;
        } else if (isWhitespaceCharacter(character) || replacedBySpace(table, i)) {
            pendingSpace = true;
        } else {
            if (pendingSpace && !output.isEmpty() && !output.endsWith(u'\n'))
                output.append(u' ');
            output.append(character);
            pendingSpace = false;
        }
    }
    return output.trimmed();
}

QString DictationPunctuationPostprocessor::apply(const QString& text, DictationPunctuationMode mode,
                                                 const std::optional<QString>& detectedLanguage,
                                                 const QStringList& preferredLanguages) {
    switch (mode) {
    case DictationPunctuationMode::noSentenceFinalPunctuation:
        return removingSentenceFinalPunctuation(text);
    case DictationPunctuationMode::spaces:
        return shouldReplacePunctuationWithSpaces(text, detectedLanguage, preferredLanguages)
                   ? replacingPunctuationWithSpaces(text)
                   : text;
    case DictationPunctuationMode::smart:
        break;
    }
    return text;
}

QString
DictationPunctuationPostprocessor::formatFinalDictation(const QString& text, DictationPunctuationMode mode,
                                                        const std::optional<QString>& detectedLanguage,
                                                        const QStringList& preferredLanguages) {
    if (mode != DictationPunctuationMode::smart)
        return apply(text, mode, detectedLanguage, preferredLanguages);
    const QString trimmed = text.trimmed();
    const TextCharacters characters(trimmed);
    if (characters.size() <= shortUtteranceLength && hasFinalFullStop(trimmed))
        return characters.left(characters.size() - 1).toString();
    return trimmed;
}

QString DictationPunctuationPostprocessor::formatFinalDictationUsingStoredMode(
    const QString& text, CommonSettings::UserDefaults* defaults,
    const std::optional<QString>& detectedLanguage) {
    return formatFinalDictation(text, DictationPunctuationMode::stored(defaults), detectedLanguage,
                                PreferredLanguagesResolver::resolved());
}

QString DictationPunctuationPostprocessor::applyStoredMode(const QString& text,
                                                           CommonSettings::UserDefaults* defaults,
                                                           const std::optional<QString>& detectedLanguage,
                                                           const QStringList& preferredLanguages) {
    return apply(text, DictationPunctuationMode::stored(defaults), detectedLanguage, preferredLanguages);
}

bool DictationPunctuationPostprocessor::shouldApplyToVoiceEditOutput(
    const std::optional<QString>& voiceInstruction) {
    if (!voiceInstruction)
        return true;
    const QString instruction = voiceInstruction->trimmed().toLower();
    if (instruction.isEmpty())
        return true;
    return std::none_of(punctuationInstructionWords().begin(), punctuationInstructionWords().end(),
                        [&instruction](const QString& word) { return instruction.contains(word); });
}

} // namespace TessimarCore
