#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/KeyboardErrorRecord.h>

namespace TessimarCore {
namespace {

CommonKit::DecodingError invalid(const char* key) {
    return CommonKit::DecodingError(
        QStringLiteral("KeyboardErrorRecord: missing or invalid \"%1\"").arg(QString::fromLatin1(key)));
}

QString requiredString(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString())
        throw invalid(key);
    return value.toString();
}

QUuid requiredUuid(const QJsonObject& json, const char* key) {
    const QUuid id = QUuid::fromString(requiredString(json, key));
    if (id.isNull())
        throw invalid(key);
    return id;
}

} // namespace

QJsonObject KeyboardErrorRecord::toJson() const {
    QJsonObject tagObject;
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        tagObject.insert(tag.key(), tag.value());
    QJsonObject json{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("errorType"), errorType},
        {QStringLiteral("errorStage"), errorStage},
        {QStringLiteral("message"), message},
        {QStringLiteral("appVersion"), appVersion},
        {QStringLiteral("tags"), tagObject},
    };
    if (errorCode)
        json.insert(QStringLiteral("errorCode"), *errorCode);
    if (sessionId)
        json.insert(QStringLiteral("sessionId"), sessionId->toString(QUuid::WithoutBraces));
    return json;
}

KeyboardErrorRecord KeyboardErrorRecord::fromJson(const QJsonObject& json) {
    KeyboardErrorRecord record;
    record.id = requiredUuid(json, "id");
    record.timestamp = QDateTime::fromString(requiredString(json, "timestamp"), Qt::ISODateWithMs).toUTC();
    if (!record.timestamp.isValid())
        throw invalid("timestamp");
    record.errorType = requiredString(json, "errorType");
    record.errorStage = requiredString(json, "errorStage");
    record.message = requiredString(json, "message");
    record.appVersion = requiredString(json, "appVersion");
    if (json.contains(QStringLiteral("errorCode")))
        record.errorCode = requiredString(json, "errorCode");
    if (json.contains(QStringLiteral("sessionId")))
        record.sessionId = requiredUuid(json, "sessionId");
    const QJsonValue tags = json.value(QStringLiteral("tags"));
    if (!tags.isObject())
        throw invalid("tags");
    const QJsonObject tagObject = tags.toObject();
    for (auto tag = tagObject.begin(); tag != tagObject.end(); ++tag) {
        if (!tag.value().isString())
            throw invalid("tags");
        record.tags.insert(tag.key(), tag.value().toString());
    }
    return record;
}

} // namespace TessimarCore
