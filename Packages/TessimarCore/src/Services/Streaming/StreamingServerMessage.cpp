#include <TessimarCore/Services/Streaming/StreamingServerMessage.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <utility>

namespace TessimarCore {

StreamingServerMessage::StreamingServerMessage(QString type, QJsonObject json)
    : m_type(std::move(type))
    , m_json(std::move(json)) {}

std::optional<StreamingServerMessage> StreamingServerMessage::parse(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!document.isObject() || object.isEmpty() || !type.isString())
        return std::nullopt;
    return StreamingServerMessage(type.toString(), object);
}

bool StreamingServerMessage::listContains(const QJsonValue& list, const QString& element) {
    if (!list.isArray())
        return false;
    const QJsonArray array = list.toArray();
    bool found = false;
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return false;
        found = found || item.toString() == element;
    }
    return found;
}

QString StreamingServerMessage::string(const QString& key, const QString& fallback) const {
    const QJsonValue value = m_json.value(key);
    return value.isString() ? value.toString() : fallback;
}

std::optional<QString> StreamingServerMessage::optionalString(const QString& key) const {
    const QJsonValue value = m_json.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool StreamingServerMessage::flag(const QString& key) const {
    const QJsonValue value = m_json.value(key);
    return value.isBool() && value.toBool();
}

std::optional<qint64> StreamingServerMessage::integer(const QString& key) const {
    const QJsonValue value = m_json.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Converting a double outside qint64's range is undefined, so the range is checked first. 2^63 is
    // exactly representable; the largest qint64 is not, and rounds up to it.
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0;
    if (!(number >= -limit && number < limit) || std::trunc(number) != number)
        return std::nullopt;
    return qint64(number);
}

StreamingRefineResult StreamingServerMessage::refineResult() const {
    StreamingRefineResult result;
    result.refinedText = string(QStringLiteral("refined_text"));
    result.promptVersion = optionalString(QStringLiteral("prompt_version"));
    result.modelUsed = optionalString(QStringLiteral("model_used"));
    result.requestId = optionalString(QStringLiteral("request_id"));
    if (const QJsonValue usage = m_json.value(QStringLiteral("usage")); usage.isObject()) {
        const StreamingServerMessage counts(m_type, usage.toObject());
        result.usage = StreamingRefineResult::Usage{counts.integer(QStringLiteral("input_tokens")),
                                                    counts.integer(QStringLiteral("output_tokens")),
                                                    counts.integer(QStringLiteral("total_tokens"))};
    }
    return result;
}

} // namespace TessimarCore
