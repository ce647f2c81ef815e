#include "PrivacyGate.h"

namespace OrvoKeyboardHelper {

const QSet<QString>& PrivacyGate::blockedBundleIDs() {
    static const QSet<QString> identities{
        // Password managers: desktop entries, Flatpak ids and window classes of their packages.
        QStringLiteral("1password"),
        QStringLiteral("com.onepassword.onepassword"),
        QStringLiteral("bitwarden"),
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("keepassxc"),
        QStringLiteral("org.keepassxc.keepassxc"),
        QStringLiteral("keepass2"),
        QStringLiteral("keeweb"),
        QStringLiteral("net.antelle.keeweb"),
        QStringLiteral("enpass"),
        QStringLiteral("proton-pass"),
        QStringLiteral("proton pass"),
        QStringLiteral("me.proton.pass"),
        QStringLiteral("nordpass"),
        QStringLiteral("org.gnome.world.secrets"),
        QStringLiteral("org.gnome.passwordsafe"),
        // The desktop's keyring managers.
        QStringLiteral("org.gnome.seahorse.application"),
        QStringLiteral("seahorse"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("kwalletmanager5"),
        QStringLiteral("org.kde.kwalletmanager"),
        QStringLiteral("kwalletmanager"),
        // The Secret Service's own prompts: GNOME Keyring's prompter and the KDE wallet daemons.
        QStringLiteral("gcr-prompter"),
        QStringLiteral("org.gnome.keyring.systemprompter"),
        QStringLiteral("org.gnome.keyring.privateprompter"),
        QStringLiteral("ksecretd"),
        QStringLiteral("org.kde.ksecretd"),
        QStringLiteral("kwalletd5"),
        QStringLiteral("org.kde.kwalletd5"),
        QStringLiteral("kwalletd6"),
        QStringLiteral("org.kde.kwalletd6"),
        // Other credential prompts: polkit agents, pinentry, SSH pass-phrase prompts.
        QStringLiteral("polkit-gnome-authentication-agent-1"),
        QStringLiteral("polkit-kde-authentication-agent-1"),
        QStringLiteral("org.kde.polkit-kde-authentication-agent-1"),
        QStringLiteral("polkit-mate-authentication-agent-1"),
        QStringLiteral("lxpolkit"),
        QStringLiteral("lxqt-policykit-agent"),
        QStringLiteral("xfce-polkit"),
        QStringLiteral("pinentry"),
        QStringLiteral("pinentry-gtk-2"),
        QStringLiteral("pinentry-gnome3"),
        QStringLiteral("pinentry-qt"),
        QStringLiteral("ksshaskpass"),
        QStringLiteral("org.kde.ksshaskpass"),
        QStringLiteral("ssh-askpass"),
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
