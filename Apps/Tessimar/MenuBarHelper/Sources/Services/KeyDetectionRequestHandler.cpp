#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>

#include <Services/KeyDetectionRequestHandler.h>
#include <Services/KeyboardInputCoordinator.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::KeyDetectionSessionMetadata;

namespace {

const CommonKit::LogCategory keyDetectionRequestHandlerLog{QStringLiteral("MenuBarHelper")};

// Whether a request can be served: without session fields, or with readable ones of the supported version.
bool compatible(const QVariantMap& userInfo, const std::optional<KeyDetectionSessionMetadata>& metadata) {
    if (!KeyDetectionSessionMetadata::containsSessionFields(userInfo))
        return true;
    return metadata && metadata->protocolVersion == KeyDetectionRequestHandler::supportedProtocolVersion;
}

} // namespace

KeyDetectionRequestHandler::KeyDetectionRequestHandler(KeyboardInputCoordinator& coordinator, Poster post)
    : m_coordinator(coordinator)
    , m_post(std::move(post)) {}

void KeyDetectionRequestHandler::enterDetectionMode(const std::optional<QString>& object,
                                                    const QVariantMap& userInfo) {
    const QString name = object.value_or(QStringLiteral("modifierOnly"));
    const auto metadata = KeyDetectionSessionMetadata::fromUserInfo(userInfo);
    if (!compatible(userInfo, metadata)) {
        CommonKit::logWarning(QStringLiteral("Rejected incompatible key detection command"),
                              keyDetectionRequestHandlerLog);
        return;
    }
    // A request only ever asks for one of the two detecting modes; "off" and unknown names mean the lighter.
    const DetectionMode mode =
        name == QLatin1String("full") ? DetectionMode::full : DetectionMode::modifierOnly;
    const auto result = m_coordinator.enterDetectionMode(
        mode, metadata ? std::optional<QUuid>(metadata->sessionID) : std::nullopt);
    if (result.kind() == KeyDetectionSessionEnterResult::Kind::rejected) {
        if (metadata)
            m_post(OrvoKeyboard::AppConfig::keyDetectionReadyNotification(), QStringLiteral("busy"),
                   metadata->userInfo());
        CommonKit::logDebug(QStringLiteral("Detection mode request rejected: another session owns the lease"),
                            keyDetectionRequestHandlerLog);
        return;
    }
    if (metadata)
        m_post(OrvoKeyboard::AppConfig::keyDetectionReadyNotification(), mode.rawValue(),
               metadata->userInfo());
    CommonKit::logInfo(QStringLiteral("Detection mode entered: ") + mode.rawValue(),
                       keyDetectionRequestHandlerLog);
}

void KeyDetectionRequestHandler::exitDetectionMode(const QVariantMap& userInfo) {
    const auto metadata = KeyDetectionSessionMetadata::fromUserInfo(userInfo);
    if (!compatible(userInfo, metadata))
        return;
    if (m_coordinator.exitDetectionMode(metadata ? std::optional<QUuid>(metadata->sessionID) : std::nullopt))
        CommonKit::logInfo(QStringLiteral("Detection mode exited"), keyDetectionRequestHandlerLog);
}

} // namespace OrvoKeyboardHelper
