#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboardHelper {

// Keeps the learning of corrections away from programs where typed text is a secret: password managers
// and the desktop's own credential prompts. Programs are named by the identity the focused-field reads
// give them (the desktop-entry id, else the WM_CLASS class), lower-cased.
class PrivacyGate {
public:
    PrivacyGate() = delete;

    static const QSet<QString>& blockedBundleIDs();
    // Identity endings that block every program ending with one of them; none.
    static const QStringList& blockedBundleSuffixes();

    // Why an extraction for the target program is refused ("privacy_user_opted_out",
    // "privacy_missing_bundle_id", "privacy_bundle_blocked"), or none when it may go on. Membership is
    // exact after lower-casing.
    static std::optional<QString> refusal(bool autoDictionaryEnabled, const std::optional<QString>& bundleId,
                                          bool requiresBundlePrivacyGate);
};

} // namespace OrvoKeyboardHelper
