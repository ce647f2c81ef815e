#include "PrivacyGate.h"

namespace OrvoKeyboardHelper {

const QSet<QString>& PrivacyGate::blockedBundleIDs() {
    static const QSet<QString> identities{
        // Password managers: desktop entries and window classes of their packages and Flatpaks.
        QStringLiteral("1password"),
        QStringLiteral("com.onepassword.onepassword"),
        QStringLiteral("bitwarden"),
        QStringLiteral("com.bitwarden.desktop"),
        // The desktop's keyring managers.
        QStringLiteral("org.gnome.seahorse.application"),
        QStringLiteral("seahorse"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("kwalletmanager5"),
        // Credential prompts: keyring unlock, polkit agents, pinentry.
        QStringLiteral("gcr-prompter"),
        QStringLiteral("polkit-gnome-authentication-agent-1"),
        QStringLiteral("polkit-kde-authentication-agent-1"),
        QStringLiteral("org.kde.polkit-kde-authentication-agent-1"),
        QStringLiteral("lxpolkit"),
        QStringLiteral("pinentry"),
        QStringLiteral("pinentry-gtk-2"),
        QStringLiteral("pinentry-gnome3"),
        QStringLiteral("pinentry-qt"),
    };
    return identities;
}

const QStringList& PrivacyGate::blockedBundleSuffixes() {
    static const QStringList suffixes;
    return suffixes;
}

std::optional<QString> PrivacyGate::refusal(bool autoDictionaryEnabled,
                                            const std::optional<QString>& bundleId,
                                            bool requiresBundlePrivacyGate) {
    if (!autoDictionaryEnabled)
        return QStringLiteral("privacy_user_opted_out");
    if (!bundleId || bundleId->isEmpty()) {
        if (requiresBundlePrivacyGate)
            return QStringLiteral("privacy_missing_bundle_id");
        return std::nullopt;
    }
    const QString identity = bundleId->toLower();
    if (blockedBundleIDs().contains(identity))
        return QStringLiteral("privacy_bundle_blocked");
    for (const QString& suffix : blockedBundleSuffixes()) {
        if (identity.endsWith(suffix))
            return QStringLiteral("privacy_bundle_blocked");
    }
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
