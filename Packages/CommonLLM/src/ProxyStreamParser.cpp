#include "ProxyProviderSupport.h"
#include "StorageJson.h"

#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/ProxyStreamParser.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLatin1StringView>

namespace CommonLLM {

namespace {

qsizetype characterCount(QByteArrayView bytes) {
    return CommonKit::graphemeCount(QString::fromUtf8(bytes));
}

qint64 countOrZero(const QJsonObject& usage, QLatin1StringView key) {
    return StorageJson::integerValue(usage.value(key)).value_or(0);
}

std::optional<ToolCall> firstFunctionCall(const QJsonArray& calls) {
    for (const QJsonValue& entry : calls) {
        const QJsonObject call = entry.toObject();
        const QJsonValue type = call.value(QLatin1StringView("type"));
        const QString typeText = type.isString() ? type.toString() : QStringLiteral("function");
        const QJsonValue function = call.value(QLatin1StringView("function"));
        if (typeText != QLatin1StringView("function") || !function.isObject())
            continue;
        const QJsonObject functionObject = function.toObject();
        return ToolCall{call.value(QLatin1StringView("id")).toString(),
                        functionObject.value(QLatin1StringView("name")).toString(),
                        functionObject.value(QLatin1StringView("arguments")).toString()};
    }
    return std::nullopt;
}

bool isArrayOfObjects(const QJsonValue& value) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(),
                       [](const QJsonValue& element) { return element.isObject(); });
}

} // namespace

ProxyStreamParser::ProxyStreamParser(QString responseId)
    : m_responseId(std::move(responseId)) {}

void ProxyStreamParser::append(QByteArrayView bytes) {
    if (m_done)
        return;
    // Drop what was read once it is most of the buffer, so appending stays linear.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_searchFrom -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<StreamChunk> ProxyStreamParser::next() {
    while (!m_done) {
        const qsizetype end = m_buffer.indexOf("\n\n", m_searchFrom);
        if (end < 0) {
            // A line feed at the very end may be the first of the pair.
            m_searchFrom = std::max(m_start, m_buffer.size() - 1);
            return std::nullopt;
        }
        const QByteArrayView event(m_buffer.constData() + m_start, end - m_start);
        m_start = end + 2;
        m_searchFrom = m_start;
        if (!event.startsWith("data: ")) {
            if (!event.isEmpty())
                CommonKit::logDebug(
                    QStringLiteral("Ignored non-data stream line chars=%1").arg(characterCount(event)),
                    ProxyProviderSupport::logCategory());
            continue;
        }
        const QByteArrayView payload = event.sliced(6);
        if (payload == "[DONE]") {
            m_done = true;
            break;
        }
        auto parsed = parseStreamChunk(payload, m_responseId);
        if (parsed.second)
            m_lastUsage = parsed.second;
        if (parsed.first) {
            ++m_chunkCount;
            return std::move(parsed.first);
        }
    }
    if (!m_done || m_terminalGiven)
        return std::nullopt;
    m_terminalGiven = true;
    m_buffer.clear();
    return StreamChunk::finished(m_responseId, FinishReason::stop, m_lastUsage);
}

std::pair<std::optional<StreamChunk>, std::optional<TokenUsage>>
ProxyStreamParser::parseStreamChunk(QByteArrayView payload, const QString& responseId) {
    // The payload is parsed in place; only when that fails on bytes that are not UTF-8 is it decoded with
    // replacement characters and parsed again.
    QJsonParseError error{};
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &error);
    if (error.error != QJsonParseError::NoError && !payload.isValidUtf8())
        document = QJsonDocument::fromJson(QString::fromUtf8(payload).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        CommonKit::logDebug(
            QStringLiteral("Failed to parse stream JSON chars=%1").arg(characterCount(payload)),
            ProxyProviderSupport::logCategory());
        return {};
    }
    const QJsonObject object = document.object();

    std::optional<TokenUsage> usage;
    if (const QJsonValue usageValue = object.value(QLatin1StringView("usage")); usageValue.isObject()) {
        const QJsonObject usageObject = usageValue.toObject();
        usage = TokenUsage{countOrZero(usageObject, QLatin1StringView("prompt_tokens")),
                           countOrZero(usageObject, QLatin1StringView("completion_tokens")),
                           countOrZero(usageObject, QLatin1StringView("total_tokens"))};
    }

    // The first element of "choices" when that is a non-empty array of objects.
    std::optional<QJsonObject> choice;
    if (const QJsonValue choicesValue = object.value(QLatin1StringView("choices")); choicesValue.isArray()) {
        const QJsonArray choices = choicesValue.toArray();
        if (!choices.isEmpty() && isArrayOfObjects(choices))
            choice = choices.first().toObject();
    }
    if (!choice) {
        if (usage) {
            CommonKit::logDebug(QStringLiteral("Received final chunk with usage statistics"),
                                ProxyProviderSupport::logCategory());
            return {std::nullopt, usage};
        }
        CommonKit::logDebug(QStringLiteral("Invalid chunk structure keyCount=%1").arg(object.size()),
                            ProxyProviderSupport::logCategory());
        return {};
    }
    const QJsonValue deltaValue = choice->value(QLatin1StringView("delta"));
    if (!deltaValue.isObject()) {
        CommonKit::logDebug(QStringLiteral("Invalid chunk structure: missing delta in choices"),
                            ProxyProviderSupport::logCategory());
        return {std::nullopt, usage};
    }
    const QJsonObject delta = deltaValue.toObject();

    if (const QJsonValue calls = delta.value(QLatin1StringView("tool_calls"));
        calls.isArray() && isArrayOfObjects(calls.toArray())) {
        if (auto call = firstFunctionCall(calls.toArray())) {
            CommonKit::logDebug(QStringLiteral("Parsed toolCall chunk - id: %1, name: %2, args: %3")
                                    .arg(call->id, call->name, call->arguments),
                                ProxyProviderSupport::logCategory());
            return {
                StreamChunk{responseId, StreamDelta::toolCall(std::move(*call)), std::nullopt, std::nullopt},
                usage};
        }
    }
    if (const QJsonValue content = delta.value(QLatin1StringView("content")); content.isString()) {
        QString text = content.toString();
        if (!text.isEmpty())
            return {
                StreamChunk{responseId, StreamDelta::content(std::move(text)), std::nullopt, std::nullopt},
                usage};
    }
    if (const QJsonValue reason = choice->value(QLatin1StringView("finish_reason")); reason.isString())
        return {StreamChunk::finished(
                    responseId, FinishReason::fromRawValue(reason.toString()).value_or(FinishReason::stop),
                    std::nullopt),
                usage};
    return {std::nullopt, usage};
}

} // namespace CommonLLM
