#pragma once

#include <CommonAuth/FeedbackAttachmentResponse.h>
#include <CommonAuth/JsonReader.h>

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace CommonAuth {

// The stored feedback record of a successful submission.
struct FeedbackResponse {
    QString id;
    QString userId;
    std::optional<QString> bundleId;
    QString title;
    QString content;
    QString category;
    QString status;
    std::optional<QMap<QString, QString>> extraData;
    std::optional<QString> appVersion;
    std::optional<QString> deviceInfo;
    std::optional<QList<FeedbackAttachmentResponse>> attachments;
    QString createdAt;
    QString updatedAt;

    static FeedbackResponse fromJson(const JsonReader& reader);
};

} // namespace CommonAuth
