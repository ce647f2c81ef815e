#include <CommonKit/UuidText.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>
#include <Shared/InterProcess/UserInfoValue.h>
#include <Shared/Support/JsonFields.h>

namespace OrvoKeyboard {

std::optional<KeyDetectionSessionMetadata>
KeyDetectionSessionMetadata::fromUserInfo(const std::optional<QVariantMap>& userInfo) {
    if (!userInfo)
        return std::nullopt;
    const QVariant session = userInfo->value(QStringLiteral("sessionID"));
    const QVariant version = userInfo->value(QStringLiteral("protocolVersion"));
    if (session.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = session.toString();
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.isNull())
        return std::nullopt;
    const std::optional<qint64> protocolVersion = UserInfoValue::integer(version);
    if (!protocolVersion)
        return std::nullopt;
    return KeyDetectionSessionMetadata{id, *protocolVersion};
}

bool KeyDetectionSessionMetadata::containsSessionFields(const std::optional<QVariantMap>& userInfo) {
    return userInfo && (userInfo->contains(QStringLiteral("sessionID")) ||
                        userInfo->contains(QStringLiteral("protocolVersion")));
}

QVariantMap KeyDetectionSessionMetadata::userInfo() const {
    return {{QStringLiteral("sessionID"), CommonKit::uuidText(sessionID)},
            {QStringLiteral("protocolVersion"), protocolVersion}};
}

} // namespace OrvoKeyboard
