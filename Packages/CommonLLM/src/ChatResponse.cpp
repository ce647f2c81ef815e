#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/ChatResponse.h>

#include <QJsonDocument>

namespace CommonLLM {

namespace {

QJsonDocument parsed(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8());
}

} // namespace

std::optional<QJsonObject> ChatResponse::jsonObject() const {
    const QJsonDocument document = parsed(textContent());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonArray> ChatResponse::jsonArray() const {
    const QJsonDocument document = parsed(textContent());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

bool ChatResponse::isValidJSON() const {
    const QJsonDocument document = parsed(textContent());
    return document.isObject() || document.isArray();
}

LLMError ChatResponse::decodeFailure(const QString& text, const std::exception& error) {
    CommonKit::logError(QStringLiteral("JSON decode failed error=decoding contentChars=") +
                            QString::number(CommonKit::graphemeCount(text)),
                        CommonKit::LogCategory::network());
    return LLMError::decodingError(QStringLiteral("Failed to decode JSON: ") +
                                   CommonKit::describeError(error));
}

} // namespace CommonLLM
