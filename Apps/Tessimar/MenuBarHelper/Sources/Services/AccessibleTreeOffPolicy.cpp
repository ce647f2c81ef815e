#include <QStringList>

#include <Services/AccessibilityService.h>
#include <Services/AccessibleTreeOffPolicy.h>
#include <algorithm>

namespace OrvoKeyboardHelper::AccessibleTreeOffPolicy {
namespace {

// Window classes and desktop entries of Chromium-based browsers, lower-cased; a channel or packaging
// suffix may follow ("google-chrome-beta", "chromium-browser", "vivaldi-stable").
const QStringList chromiumWindowClasses{
    QStringLiteral("chromium"),          QStringLiteral("google-chrome"),
    QStringLiteral("brave-browser"),     QStringLiteral("microsoft-edge"),
    QStringLiteral("vivaldi"),           QStringLiteral("opera"),
    QStringLiteral("com.google.chrome"), QStringLiteral("org.chromium.chromium"),
    QStringLiteral("com.brave.browser"), QStringLiteral("com.microsoft.edge")};

bool namesChromiumBrowser(const QString& identity) {
    const QString lowered = identity.toLower();
    return std::any_of(chromiumWindowClasses.cbegin(), chromiumWindowClasses.cend(),
                       [&lowered](const QString& name) { return lowered.startsWith(name); });
}

} // namespace

bool isChromiumBased(const std::optional<QString>& toolkitName, const FrontmostApplication& front) {
    if (toolkitName && toolkitName->compare(QLatin1String("Chromium"), Qt::CaseInsensitive) == 0)
        return true;
    return namesChromiumBrowser(front.bundleIdentifier) || namesChromiumBrowser(front.localizedName);
}

bool keepsTreeOff(AccessibilityService& service, const AccessibleElement& application,
                  const FrontmostApplication& front) {
    if (!application)
        return isChromiumBased(std::nullopt, front);
    if (!isChromiumBased(service.toolkitName(application), front))
        return false;
    const QList<AccessibleElement> windows = service.children(application);
    return std::none_of(windows.cbegin(), windows.cend(), [&service](const AccessibleElement& window) {
        return !service.children(window).isEmpty();
    });
}

} // namespace OrvoKeyboardHelper::AccessibleTreeOffPolicy
