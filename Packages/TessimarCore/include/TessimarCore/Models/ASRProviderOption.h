#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace TessimarCore {

// The speech-recognition provider of the file-based path. Its raw value is also its analytics label.
class ASRProviderOption {
public:
    enum Value { automatic, asrA, asrB };

    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.ASRProvider");
    // Reserved: declared, never read or written.
    static inline const QString localOverridePriorityKey =
        QStringLiteral("OrvoKeyboard.LocalOverridePriority");

    constexpr ASRProviderOption(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<ASRProviderOption, 3>& allCases();
    // Exact, case-sensitive match of a raw value.
    static std::optional<ASRProviderOption> fromRawValue(const QString& rawValue);
    // The raw value of a known identifier, else "backend-default".
    static QString analyticsId(const QString& identifier);

    QString rawValue() const;
    QString analyticsId() const { return rawValue(); }
    QString displayName() const;
    bool requiresURLInput() const { return m_value != asrB; }
    std::optional<QString> requestModelName() const { return std::nullopt; }

    // The provider in force, whatever is stored.
    static ASRProviderOption current() { return asrA; }
    static std::optional<ASRProviderOption> currentOverride() { return std::nullopt; }
    static bool isLocalOverridePriority() { return false; }

    // The settings store every transcription option reads and writes: the program's standard defaults
    // until configured. Safe from any thread.
    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults();
    static void setSharedUserDefaults(std::shared_ptr<CommonSettings::UserDefaults> defaults);
    // Uses the named suite; a name no store can be opened for leaves the previous store in place.
    static void configureSharedDefaults(const QString& suiteName);

private:
    Value m_value;
};

} // namespace TessimarCore
