#include <AnalyticsKit/Analytics.h>
#include <Shared/Config/AppConfig.h>

#include <QVariantMap>

#include <MainApp/Views/Settings/CrossPlatformPromoCard.h>

namespace OrvoKeyboard {

CrossPlatformPromoCard::CrossPlatformPromoCard(bool isActive, Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_standard(std::move(collaborators.standard))
    , m_analytics(collaborators.analytics ? collaborators.analytics : &AnalyticsKit::Analytics::shared())
    , m_openUrl(std::move(collaborators.openUrl))
    , m_isPreview(collaborators.isPreview)
    , m_isActive(isActive) {}

void CrossPlatformPromoCard::setActive(bool active) {
    if (active == m_isActive)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
    sendImpressionIfDue();
}

bool CrossPlatformPromoCard::dismissed() const {
    return m_standard->boolValue(dismissedKey);
}

void CrossPlatformPromoCard::appeared() {
    sendImpressionIfDue();
}

void CrossPlatformPromoCard::sendImpressionIfDue() {
    if (!m_isActive || dismissed() || m_impressionSent)
        return;
    m_impressionSent = true;
    track(QStringLiteral("impression"));
}

void CrossPlatformPromoCard::open() {
    track(QStringLiteral("open"));
    if (m_openUrl)
        m_openUrl(AppConfig::downloadURL());
}

void CrossPlatformPromoCard::dismiss() {
    m_standard->set(true, dismissedKey);
    Q_EMIT dismissedChanged();
    track(QStringLiteral("dismiss"));
}

void CrossPlatformPromoCard::track(const QString& action) {
    if (m_isPreview || !m_analytics)
        return;
    // The product-analytics rules accept this platform value alone.
    m_analytics->track(
        eventName, QVariantMap{{QStringLiteral("action"), action},
                               {QStringLiteral("surface"), QStringLiteral("settings")},
                               {QStringLiteral("current_platform"), QStringLiteral("macos")},
                               {QStringLiteral("promoted_platforms"), QStringLiteral("ios,windows,android")},
                               {QStringLiteral("locale"), AppConfig::sharedDefaults()
                                                              ->string(AppConfig::selectedLanguageKey)
                                                              .value_or(QStringLiteral("en"))}});
}

} // namespace OrvoKeyboard
