#include <CommonKit/ReferenceDate.h>
#include <CommonKit/UuidText.h>
#include <TessimarCore/Services/History/RecordingHistoryEntry.h>

#include <QJsonValue>

namespace TessimarCore {
namespace {

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QJsonObject RecordingHistoryEntry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), CommonKit::uuidText(id)},
        {QStringLiteral("filename"), filename},
        {QStringLiteral("createdAt"), CommonKit::ReferenceDate::secondsSinceReference(createdAt)},
        {QStringLiteral("durationMS"), durationMS},
        {QStringLiteral("fileSize"), fileSize},
    };
    if (transcription)
        object.insert(QStringLiteral("transcription"), *transcription);
    if (outputMode)
        object.insert(QStringLiteral("outputMode"), *outputMode);
    if (errorReason)
        object.insert(QStringLiteral("errorReason"), *errorReason);
    return object;
}

std::optional<RecordingHistoryEntry> RecordingHistoryEntry::fromJson(const QJsonObject& object) {
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue filename = object.value(QStringLiteral("filename"));
    const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
    const QJsonValue durationMS = object.value(QStringLiteral("durationMS"));
    const QJsonValue fileSize = object.value(QStringLiteral("fileSize"));
    if (!id.isString() || !filename.isString() || !createdAt.isDouble() || !durationMS.isDouble() ||
        !fileSize.isDouble())
        return std::nullopt;
    const QDateTime created = CommonKit::ReferenceDate::fromSecondsSinceReference(createdAt.toDouble());
    if (!created.isValid())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    if (uuid.isNull())
        return std::nullopt;
    RecordingHistoryEntry entry;
    entry.id = uuid;
    entry.filename = filename.toString();
    entry.createdAt = created;
    entry.durationMS = durationMS.toInteger();
    entry.fileSize = fileSize.toInteger();
    entry.transcription = optionalString(object, "transcription");
    entry.outputMode = optionalString(object, "outputMode");
    entry.errorReason = optionalString(object, "errorReason");
    return entry;
}

} // namespace TessimarCore
