#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/AudioContent.h>
#include <CommonLLM/ContentType.h>
#include <CommonLLM/FileContent.h>
#include <CommonLLM/ImageContent.h>
#include <CommonLLM/TextContent.h>
#include <CommonLLM/VideoContent.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace CommonLLM {

// One part of a message: exactly one of the five kinds. Its JSON form is the part's own object, chosen on
// reading by that object's "type".
class MessageContent {
public:
    // The alternatives in the order of ContentType.
    using Part = std::variant<TextContent, ImageContent, AudioContent, VideoContent, FileContent>;

    // An empty text part.
    MessageContent() = default;
    MessageContent(TextContent part)
        : m_part(std::move(part)) {}
    MessageContent(ImageContent part)
        : m_part(std::move(part)) {}
    MessageContent(AudioContent part)
        : m_part(std::move(part)) {}
    MessageContent(VideoContent part)
        : m_part(std::move(part)) {}
    MessageContent(FileContent part)
        : m_part(std::move(part)) {}

    static MessageContent text(const QString& text);
    static MessageContent image(const QByteArray& data, const QString& mimeType);
    static MessageContent image(const QUrl& url, const QString& mimeType);
    static MessageContent audio(const QByteArray& data, const QString& mimeType,
                                std::optional<double> duration = std::nullopt);
    static MessageContent video(const QByteArray& data, const QString& mimeType,
                                std::optional<double> duration = std::nullopt);
    static MessageContent file(const QByteArray& data, const QString& mimeType, const QString& fileName);

    const Part& part() const { return m_part; }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&m_part);
    }

    ContentType type() const;
    // The text of a text part; nothing for every other kind.
    std::optional<QString> textValue() const;

    QJsonObject toJson() const;
    static MessageContent fromJson(const CommonAuth::JsonReader& reader);

    // The texts of the text parts, in order, joined by one line feed; other parts leave no trace.
    static QString combinedText(const QList<MessageContent>& contents);
    // True as soon as one part is not text.
    static bool isMultimodal(const QList<MessageContent>& contents);

    friend bool operator==(const MessageContent&, const MessageContent&) = default;

private:
    Part m_part;
};

} // namespace CommonLLM
