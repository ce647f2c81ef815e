#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Models/TextCharacters.h>

#include <QRegularExpression>

#include <vector>

namespace TessimarCore {
namespace {

constexpr double defaultRefineMaxRatio = 1.5;
constexpr qint64 defaultRefineBuffer = 20;
// A cleaned text of at most this many characters loses a final full stop.
constexpr qsizetype shortTextLength = 30;

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A shell command must never end in a line break: pasted into a focused terminal it would run at once.
// Cuts a trailing run of whitespace back to before its first line break; everything else stays verbatim.
QString withoutTrailingLineBreaks(const QString& text) {
    qsizetype runStart = text.size();
    while (runStart > 0 && text.at(runStart - 1).isSpace())
        --runStart;
    for (qsizetype i = runStart; i < text.size(); ++i) {
        if (isLineBreak(text.at(i)))
            return text.first(i);
    }
    return text;
}

bool endsWithFullStop(QStringView text) {
    return text.endsWith(u'.') || text.endsWith(u'\u3002');
}

struct DangerPattern {
    QRegularExpression expression;
    QString reason;
};

const std::vector<DangerPattern>& dangerPatterns() {
    static const std::vector<DangerPattern> patterns = [] {
        const std::pair<const char*, const char*> sources[] = {
            {R"(rm\s+(-[rf]+\s+)*(/|/\*|~|~/?)(\s|$))", "Deletes root or home directory"},
            {R"(rm\s+(-[rf]+\s+)+\*)", "Recursive delete with wildcard"},
            {R"(dd\s+.*of=/dev/)", "Writes directly to device"},
            {R"(mkfs\.)", "Formats filesystem"},
            {R"(>\s*/etc/)", "Overwrites system config"},
            {R"(chmod\s+(-R\s+)?[0-7]+\s+/)", "Changes system permissions"},
            {R"(chown\s+(-R\s+)?.*\s+/)", "Changes system ownership"},
            {R"(curl.*\|\s*(ba)?sh)", "Executes remote script"},
            {R"(wget.*\|\s*(ba)?sh)", "Executes remote script"},
            {R"(:\s*\(\s*\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;)", "Fork bomb"},
        };
        std::vector<DangerPattern> compiled;
        for (const auto& [pattern, reason] : sources) {
            QRegularExpression expression(QString::fromLatin1(pattern),
                                          QRegularExpression::CaseInsensitiveOption);
            if (expression.isValid())
                compiled.push_back({std::move(expression), QString::fromLatin1(reason)});
        }
        return compiled;
    }();
    return patterns;
}

} // namespace

const std::array<OutputMode, 4>& OutputMode::allCases() {
    static const std::array<OutputMode, 4> cases{prompt, direct, chat, bash};
    return cases;
}

std::optional<OutputMode> OutputMode::fromRawValue(const QString& rawValue) {
    for (const OutputMode mode : allCases()) {
        if (mode.rawValue() == rawValue)
            return mode;
    }
    return std::nullopt;
}

QString OutputMode::rawValue() const {
    switch (m_value) {
    case prompt:
        return QStringLiteral("Prompt");
    case direct:
        return QStringLiteral("Direct");
    case chat:
        return QStringLiteral("Chat");
    case bash:
        break;
    }
    return QStringLiteral("Bash");
}

QString OutputMode::icon() const {
    switch (m_value) {
    case prompt:
        return QStringLiteral("bubble.left.fill");
    case direct:
        return QStringLiteral("doc.text");
    case chat:
        return QStringLiteral("message.fill");
    case bash:
        break;
    }
    return QStringLiteral("terminal.fill");
}

QString OutputMode::description() const {
    switch (m_value) {
    case prompt:
        return QStringLiteral("AI prompts, structured");
    case direct:
        return QStringLiteral("Minimal editing");
    case chat:
        return QStringLiteral("Casual messaging");
    case bash:
        break;
    }
    return QStringLiteral("Shell commands");
}

OutputMode OutputMode::fromJson(const QJsonValue& json) {
    if (const auto mode = fromRawValue(json.toString()); json.isString() && mode)
        return *mode;
    throw CommonKit::DecodingError(QStringLiteral("Unknown OutputMode"));
}

RefineValidationResult OutputMode::validate(const QString& raw, const QString& refined, double maxRatio,
                                            qint64 buffer, bool keepsFinalStop) const {
    const RefineValidationResult rejectedEmpty{{}, true, RefineValidationReason::emptyRefine};
    if (refined.trimmed().isEmpty())
        return rejectedEmpty;
    if (m_value == bash)
        return {withoutTrailingLineBreaks(refined), false, RefineValidationReason::accepted};

    const auto limit =
        static_cast<qint64>(maxRatio * static_cast<double>(TextCharacters::count(raw))) + buffer;
    if (TextCharacters::count(refined) > limit)
        return {{}, true, RefineValidationReason::tooLong};

    const QString cleaned = strippingTrailingLineWhitespace(refined).trimmed();
    QString candidate = cleaned;
    const TextCharacters characters(cleaned);
    if (characters.size() <= shortTextLength && endsWithFullStop(cleaned))
        candidate = characters.left(characters.size() - 1).toString();
    if (candidate.trimmed().isEmpty())
        return rejectedEmpty;
    return {keepsFinalStop ? cleaned : candidate, false, RefineValidationReason::accepted};
}

QString OutputMode::validateCompletedRefinement(const QString& raw, const QString& refined,
                                                bool isTranslation) const {
    if (refined.trimmed().isEmpty())
        return {};
    const double ratio = isTranslation ? translationRefineMaxRatio : defaultRefineMaxRatio;
    const qint64 buffer = isTranslation ? translationRefineBuffer : defaultRefineBuffer;
    const auto result = validate(raw, refined, ratio, buffer, m_value == direct && !isTranslation);
    if (result.rejected)
        throw RefineValidationError(result.reason);
    return result.text;
}

RefineValidationResult OutputMode::validateRefinementWithStatus(const QString& raw, const QString& refined,
                                                                double maxRatio, qint64 buffer) const {
    return validate(raw, refined, maxRatio, buffer, false);
}

QString OutputMode::validateRefinement(const QString& raw, const QString& refined, double maxRatio,
                                       qint64 buffer) const {
    return validateRefinementWithStatus(raw, refined, maxRatio, buffer).text;
}

QString OutputMode::validateRefinement(const QString& raw, const QString& refined, bool isTranslation) const {
    return isTranslation
               ? validateRefinement(raw, refined, translationRefineMaxRatio, translationRefineBuffer)
               : validateRefinement(raw, refined, defaultRefineMaxRatio, defaultRefineBuffer);
}

QString OutputMode::completedVoiceEditOutput(const QString& selectedText, const QString& refined) {
    const QString trimmed = refined.trimmed();
    return trimmed.isEmpty() ? selectedText : trimmed;
}

QString OutputMode::strippingTrailingLineWhitespace(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        line.truncate(end);
    }
    return lines.join(QLatin1Char('\n'));
}

DangerousCommandCheck OutputMode::isDangerousCommand(const QString& command) {
    if (command.isEmpty())
        return {};
    for (const DangerPattern& pattern : dangerPatterns()) {
        if (pattern.expression.match(command).hasMatch())
            return {true, pattern.reason};
    }
    return {};
}

} // namespace TessimarCore
