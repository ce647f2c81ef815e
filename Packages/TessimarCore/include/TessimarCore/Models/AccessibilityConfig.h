#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace TessimarCore {

// Allow ("whitelist") and deny ("blacklist") lists matched against the front application's identifier.
struct AppAccessibilityConfig {
    struct AppList {
        // Identifiers compared exactly (case-sensitive).
        QStringList exact;
        // Case-insensitive regular expressions searched for in the identifier; invalid ones are skipped.
        QStringList regex;
        bool matches(const QString& bundleId) const;
        friend bool operator==(const AppList&, const AppList&) = default;
    };

    AppList whitelist;
    AppList blacklist;

    bool isWhitelisted(const QString& bundleId) const { return whitelist.matches(bundleId); }
    bool isBlacklisted(const QString& bundleId) const { return blacklist.matches(bundleId); }
    friend bool operator==(const AppAccessibilityConfig&, const AppAccessibilityConfig&) = default;
};

// Allow and deny lists matched against the address of the page the front application shows.
struct URLAccessibilityConfig {
    struct URLList {
        QStringList exact;
        QStringList prefix;
        // Host names compared exactly with the host parsed from the address (no subdomains).
        QStringList domain;
        QStringList regex;
        bool matches(const QString& address) const;
        friend bool operator==(const URLList&, const URLList&) = default;
    };

    URLList whitelist;
    URLList blacklist;

    bool isWhitelisted(const QString& address) const { return whitelist.matches(address); }
    bool isBlacklisted(const QString& address) const { return blacklist.matches(address); }
    friend bool operator==(const URLAccessibilityConfig&, const URLAccessibilityConfig&) = default;
};

// Whether the helper may read the surrounding text of the focused field (per application and page),
// and whether it should try to insert there. The built-in policy (version 1) has every list empty.
struct AccessibilityConfig {
    int version = 1;
    AppAccessibilityConfig app;
    URLAccessibilityConfig url;

    static AccessibilityConfig builtIn() { return {}; }

    // A whitelist match wins over the blacklist within one dimension; both dimensions must allow.
    bool shouldCollectContext(const QString& bundleId, const std::optional<QString>& url) const;
    // The application decides first, then the address, then whether the element is editable.
    bool shouldAttemptInsert(const QString& bundleId, const std::optional<QString>& url,
                             bool isEditable) const;

    // Every key at every level is required; throws CommonKit::DecodingError otherwise.
    static AccessibilityConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    friend bool operator==(const AccessibilityConfig&, const AccessibilityConfig&) = default;
};

} // namespace TessimarCore
