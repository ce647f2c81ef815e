#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <MainApp/Services/Updates/UpdateCheckError.h>
#include <MainApp/Services/Updates/UpdateFeedReader.h>

namespace OrvoKeyboard::UpdateFeedReader {

QString version(const QByteArray& body) {
    using Code = UpdateCheckError::Code;
    if (body.size() > maximumSize)
        throw UpdateCheckError(Code::malformedFeed,
                               QStringLiteral("the feed is larger than %1 bytes").arg(maximumSize));
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateCheckError(Code::malformedFeed, QStringLiteral("the feed is not a JSON object"));
    const QJsonValue value = document.object().value(QStringLiteral("version"));
    if (!value.isString())
        throw UpdateCheckError(Code::malformedFeed, QStringLiteral("the feed has no \"version\" text"));
    // Up to four numbers of up to nine digits: every version the comparison reads the same way.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch())
        throw UpdateCheckError(Code::malformedFeed,
                               QStringLiteral("the feed's \"version\" is not a version"));
    return text;
}

} // namespace OrvoKeyboard::UpdateFeedReader
