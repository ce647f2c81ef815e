#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace AnalyticsKit {
class Analytics;
}

namespace OrvoKeyboard {

// The small card on the settings page that points to the product's other platforms: its main button opens
// the download page, its close button hides it for good ("crossPlatformPromoDismissedV1" in the program's
// defaults). It reports an impression the first time it shows while its page is the shown one (once per
// card), an open and a dismissal, as "cross_platform_promo" events; a preview reports nothing. Main
// thread only.
class CrossPlatformPromoCard : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dismissedChanged)

public:
    static inline const QString dismissedKey = QStringLiteral("crossPlatformPromoDismissedV1");
    static inline const QString eventName = QStringLiteral("cross_platform_promo");

    struct Collaborators {
        // The program's standard defaults, which hold the dismissal.
        std::shared_ptr<CommonSettings::UserDefaults> standard;
        // Default: Analytics::shared().
        AnalyticsKit::Analytics* analytics = nullptr;
        std::function<bool(const QUrl&)> openUrl;
        bool isPreview = false;
    };

    CrossPlatformPromoCard(bool isActive, Collaborators collaborators, QObject* parent = nullptr);

    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool dismissed() const;

    // The card came on screen.
    Q_INVOKABLE void appeared();
    // The main button: reports the open, then opens the download page.
    Q_INVOKABLE void open();
    // The close button: hides the card for good, then reports it.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void isActiveChanged();
    void dismissedChanged();

private:
    void sendImpressionIfDue();
    void track(const QString& action);

    std::shared_ptr<CommonSettings::UserDefaults> m_standard;
    QPointer<AnalyticsKit::Analytics> m_analytics;
    std::function<bool(const QUrl&)> m_openUrl;
    bool m_isPreview;
    bool m_isActive;
    bool m_impressionSent = false;
};

} // namespace OrvoKeyboard
