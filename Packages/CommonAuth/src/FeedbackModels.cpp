#include <CommonAuth/AttachmentInput.h>
#include <CommonAuth/AttachmentSource.h>
#include <CommonAuth/FeedbackAttachmentResponse.h>
#include <CommonAuth/FeedbackCategory.h>
#include <CommonAuth/FeedbackRequest.h>
#include <CommonAuth/FeedbackResponse.h>
#include <CommonAuth/JsonArrays.h>

namespace CommonAuth {
namespace {

const QString trustedPrefix = QStringLiteral("auth_diagnostics");

// A map of strings when present; any other value, or a non-string inside, fails.
std::optional<QMap<QString, QString>> optionalStringMap(const JsonReader& reader, const QString& key) {
    if (!reader.has(key))
        return std::nullopt;
    auto map = reader.stringMapIfPresent(key);
    if (!map)
        reader.fail(key, QStringLiteral("expected an object of strings"));
    return map;
}

// An object in one of the object stores, given by its key and download address.
AttachmentInput storedObject(AttachmentSource source, const QString& objectKey, const QString& downloadUrl,
                             const std::optional<QString>& originalFilename,
                             const std::optional<QString>& contentType, std::optional<qint64> fileSize) {
    return {attachmentSourceRawValue(source),
            std::nullopt,
            objectKey,
            downloadUrl,
            originalFilename,
            contentType,
            fileSize};
}

} // namespace

QString feedbackCategoryRawValue(FeedbackCategory category) {
    switch (category) {
    case FeedbackCategory::bug:
        return QStringLiteral("bug");
    case FeedbackCategory::featureRequest:
        return QStringLiteral("feature_request");
    case FeedbackCategory::improvement:
        return QStringLiteral("improvement");
    case FeedbackCategory::question:
        return QStringLiteral("question");
    case FeedbackCategory::other:
        break;
    }
    return QStringLiteral("other");
}

std::optional<FeedbackCategory> feedbackCategoryFromRawValue(const QString& rawValue) {
    for (const auto category : allFeedbackCategories()) {
        if (feedbackCategoryRawValue(category) == rawValue)
            return category;
    }
    return std::nullopt;
}

QList<FeedbackCategory> allFeedbackCategories() {
    return {FeedbackCategory::bug, FeedbackCategory::featureRequest, FeedbackCategory::improvement,
            FeedbackCategory::question, FeedbackCategory::other};
}

QString attachmentSourceRawValue(AttachmentSource source) {
    switch (source) {
    case AttachmentSource::tempFile:
        return QStringLiteral("temp_file");
    case AttachmentSource::presignedOss:
        return QStringLiteral("presigned_oss");
    case AttachmentSource::presignedR2:
        break;
    }
    return QStringLiteral("presigned_r2");
}

std::optional<AttachmentSource> attachmentSourceFromRawValue(const QString& rawValue) {
    for (const auto source :
         {AttachmentSource::tempFile, AttachmentSource::presignedOss, AttachmentSource::presignedR2}) {
        if (attachmentSourceRawValue(source) == rawValue)
            return source;
    }
    return std::nullopt;
}

AttachmentInput AttachmentInput::tempFile(const QString& id) {
    AttachmentInput input;
    input.source = attachmentSourceRawValue(AttachmentSource::tempFile);
    input.tempFileId = id;
    return input;
}

AttachmentInput AttachmentInput::presignedOss(const QString& objectKey, const QString& downloadUrl,
                                              const std::optional<QString>& originalFilename,
                                              const std::optional<QString>& contentType,
                                              std::optional<qint64> fileSize) {
    return storedObject(AttachmentSource::presignedOss, objectKey, downloadUrl, originalFilename, contentType,
                        fileSize);
}

AttachmentInput AttachmentInput::presignedR2(const QString& objectKey, const QString& downloadUrl,
                                             const std::optional<QString>& originalFilename,
                                             const std::optional<QString>& contentType,
                                             std::optional<qint64> fileSize) {
    return storedObject(AttachmentSource::presignedR2, objectKey, downloadUrl, originalFilename, contentType,
                        fileSize);
}

QJsonObject AttachmentInput::toJson() const {
    QJsonObject object{{QStringLiteral("source"), source}};
    insertIfPresent(object, QStringLiteral("temp_file_id"), tempFileId);
    insertIfPresent(object, QStringLiteral("object_key"), objectKey);
    insertIfPresent(object, QStringLiteral("download_url"), downloadUrl);
    insertIfPresent(object, QStringLiteral("original_filename"), originalFilename);
    insertIfPresent(object, QStringLiteral("content_type"), contentType);
    insertIfPresent(object, QStringLiteral("file_size"), fileSize);
    return object;
}

FeedbackRequest FeedbackRequest::make(const QString& title, const QString& content, FeedbackCategory category,
                                      std::optional<QList<AttachmentInput>> attachments,
                                      std::optional<QMap<QString, QString>> extraData,
                                      std::optional<QString> appVersion, std::optional<QString> deviceInfo) {
    return {title,
            content,
            feedbackCategoryRawValue(category),
            std::move(attachments),
            std::move(extraData),
            appVersion,
            deviceInfo};
}

FeedbackRequest FeedbackRequest::mergingTrustedExtraData(const QMap<QString, QString>& trusted) const {
    QMap<QString, QString> merged = extraData.value_or(QMap<QString, QString>());
    for (auto it = merged.begin(); it != merged.end();) {
        if (it.key().startsWith(trustedPrefix))
            it = merged.erase(it);
        else
            ++it;
    }
    for (auto it = trusted.cbegin(); it != trusted.cend(); ++it)
        merged.insert(it.key(), it.value());
    FeedbackRequest copy = *this;
    copy.extraData = merged.isEmpty() ? std::nullopt : std::optional(merged);
    return copy;
}

QJsonObject FeedbackRequest::toJson() const {
    QJsonObject object{{QStringLiteral("title"), title},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("category"), category}};
    if (attachments)
        object.insert(QStringLiteral("attachments"), jsonArray(*attachments));
    if (extraData) {
        QJsonObject extra;
        for (auto it = extraData->cbegin(); it != extraData->cend(); ++it)
            extra.insert(it.key(), it.value());
        object.insert(QStringLiteral("extra_data"), extra);
    }
    insertIfPresent(object, QStringLiteral("app_version"), appVersion);
    insertIfPresent(object, QStringLiteral("device_info"), deviceInfo);
    return object;
}

FeedbackAttachmentResponse FeedbackAttachmentResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("id")),
            reader.requiredString(QStringLiteral("source")),
            reader.optionalString(QStringLiteral("temp_file_id")),
            reader.requiredString(QStringLiteral("object_key")),
            reader.optionalString(QStringLiteral("download_url")),
            reader.optionalString(QStringLiteral("original_filename")),
            reader.optionalString(QStringLiteral("content_type")),
            reader.optionalInt(QStringLiteral("file_size")),
            reader.requiredString(QStringLiteral("created_at"))};
}

FeedbackResponse FeedbackResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("id")),
            reader.requiredString(QStringLiteral("user_id")),
            reader.optionalString(QStringLiteral("bundle_id")),
            reader.requiredString(QStringLiteral("title")),
            reader.requiredString(QStringLiteral("content")),
            reader.requiredString(QStringLiteral("category")),
            reader.requiredString(QStringLiteral("status")),
            optionalStringMap(reader, QStringLiteral("extra_data")),
            reader.optionalString(QStringLiteral("app_version")),
            reader.optionalString(QStringLiteral("device_info")),
            optionalObjectArray<FeedbackAttachmentResponse>(reader, QStringLiteral("attachments")),
            reader.requiredString(QStringLiteral("created_at")),
            reader.requiredString(QStringLiteral("updated_at"))};
}

} // namespace CommonAuth
