#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>

namespace TessimarCore {

QStringList ASRSystemPrompt::trimmedTerms(const std::optional<QStringList>& dictionary) {
    QStringList terms;
    if (!dictionary)
        return terms;
    for (const QString& term : *dictionary) {
        QString trimmed = term.trimmed();
        if (!trimmed.isEmpty())
            terms.append(std::move(trimmed));
    }
    return terms;
}

std::optional<QString>
ASRSystemPrompt::buildASRSystemPrompt(const std::optional<QStringList>& dictionary,
                                      const std::optional<QString>& environmentContext,
                                      const std::optional<QStringList>& referenceTexts) {
    QStringList lines;
    if (environmentContext && !environmentContext->isEmpty())
        lines.append(*environmentContext);
    const QStringList terms = trimmedTerms(dictionary);
    if (!terms.isEmpty())
        lines.append(QStringLiteral("User dictionary: ") + terms.join(QStringLiteral(", ")) +
                     QStringLiteral(", ") + dictionarySentinel);
    if (referenceTexts && !referenceTexts->isEmpty())
        lines.append(QStringLiteral("Reference texts: ") + referenceTexts->join(QStringLiteral(", ")));
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

bool ASRSystemPrompt::isASRHallucination(const QString& transcript,
                                         const std::optional<QStringList>& dictionary) {
    if (trimmedTerms(dictionary).isEmpty() || transcript.isEmpty())
        return false;
    QString normalized;
    for (const char32_t scalar : transcript.toLower().toUcs4()) {
        if ((scalar >= U'a' && scalar <= U'z') || (scalar >= U'0' && scalar <= U'9'))
            normalized.append(QChar(char16_t(scalar)));
    }
    return normalized.contains(dictionarySentinel.toLower());
}

} // namespace TessimarCore
