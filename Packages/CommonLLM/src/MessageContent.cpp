#include <CommonLLM/MessageContent.h>

namespace CommonLLM {

MessageContent MessageContent::text(const QString& text) {
    return TextContent{text};
}

MessageContent MessageContent::image(const QByteArray& data, const QString& mimeType) {
    return ImageContent{data, std::nullopt, mimeType, std::nullopt};
}

MessageContent MessageContent::image(const QUrl& url, const QString& mimeType) {
    return ImageContent::fromUrl(url, mimeType);
}

MessageContent MessageContent::audio(const QByteArray& data, const QString& mimeType,
                                     std::optional<double> duration) {
    return AudioContent{data, std::nullopt, mimeType, duration, std::nullopt};
}

MessageContent MessageContent::video(const QByteArray& data, const QString& mimeType,
                                     std::optional<double> duration) {
    return VideoContent{data, std::nullopt, mimeType, duration, std::nullopt};
}

MessageContent MessageContent::file(const QByteArray& data, const QString& mimeType,
                                    const QString& fileName) {
    return FileContent(data, std::nullopt, mimeType, fileName);
}

ContentType MessageContent::type() const {
    return std::visit([](const auto& part) { return part.type(); }, m_part);
}

std::optional<QString> MessageContent::textValue() const {
    if (const auto* text = as<TextContent>())
        return text->text;
    return std::nullopt;
}

QJsonObject MessageContent::toJson() const {
    return std::visit([](const auto& part) { return part.toJson(); }, m_part);
}

MessageContent MessageContent::fromJson(const CommonAuth::JsonReader& reader) {
    const auto type = ContentType::fromRawValue(reader.requiredString(QStringLiteral("type")));
    if (!type)
        reader.fail(QStringLiteral("type"), QStringLiteral("not a content type"));
    switch (*type) {
    case ContentType::text:
        return TextContent::fromJson(reader);
    case ContentType::image:
        return ImageContent::fromJson(reader);
    case ContentType::audio:
        return AudioContent::fromJson(reader);
    case ContentType::video:
        return VideoContent::fromJson(reader);
    case ContentType::file:
        break;
    }
    return FileContent::fromJson(reader);
}

QString MessageContent::combinedText(const QList<MessageContent>& contents) {
    QString combined;
    bool first = true;
    for (const MessageContent& content : contents) {
        const auto* text = content.as<TextContent>();
        if (!text)
            continue;
        if (!first)
            combined += QLatin1Char('\n');
        combined += text->text;
        first = false;
    }
    return combined;
}

bool MessageContent::isMultimodal(const QList<MessageContent>& contents) {
    for (const MessageContent& content : contents) {
        if (content.type() != ContentType::text)
            return true;
    }
    return false;
}

} // namespace CommonLLM
