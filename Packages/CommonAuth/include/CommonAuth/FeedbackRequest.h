#pragma once

#include <CommonAuth/AttachmentInput.h>
#include <CommonAuth/FeedbackCategory.h>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace CommonAuth {

// One piece of user feedback.
struct FeedbackRequest {
    QString title;
    QString content;
    // A FeedbackCategory raw value.
    QString category;
    std::optional<QList<AttachmentInput>> attachments;
    std::optional<QMap<QString, QString>> extraData;
    std::optional<QString> appVersion;
    std::optional<QString> deviceInfo;

    static FeedbackRequest make(const QString& title, const QString& content, FeedbackCategory category,
                                std::optional<QList<AttachmentInput>> attachments = std::nullopt,
                                std::optional<QMap<QString, QString>> extraData = std::nullopt,
                                std::optional<QString> appVersion = std::nullopt,
                                std::optional<QString> deviceInfo = std::nullopt);

    // The caller's extra data without keys beginning "auth_diagnostics", then the trusted entries (which
    // win); absent when that leaves nothing.
    FeedbackRequest mergingTrustedExtraData(const QMap<QString, QString>& trusted) const;

    QJsonObject toJson() const;
};

} // namespace CommonAuth
