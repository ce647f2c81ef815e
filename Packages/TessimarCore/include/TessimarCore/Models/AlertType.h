#pragma once

#include <TessimarCore/Models/AlertButton.h>
#include <TessimarCore/Models/AlertPriority.h>

#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace TessimarCore {

// The kinds of user alert the helper shows in its overlay, with each kind's priority, time on screen,
// buttons and localisation keys. The raw value is the snake-case kind name.
class AlertType {
public:
    enum Value {
        transcriptCancelled,
        transcriptionError,
        multipleCancelled,
        previousPending,
        lastMinute,
        inputDurationExceeded,
        accessibilityRequired,
        microphonePermissionRequired,
        microphoneAccessDenied,
        accessDenied,
        noNetwork,
        poorNetwork,
        authenticationRequired,
        autoLanguageDetection,
        dictionaryAutoAdded,
        selectedText,
        microphoneDeviceInfo,
        updateAvailable,
        updateRequired,
        clickToCopy,
    };

    constexpr AlertType(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<AlertType, 20>& allCases();
    // Exact and case-sensitive.
    static std::optional<AlertType> fromRawValue(const QString& rawValue);
    QString rawValue() const;

    // "alert." + raw value + ".title"
    QString titleKey() const;
    // "alert." + raw value + ".description" for the kinds with a body.
    std::optional<QString> descriptionKey() const;
    // How long the alert stays before it hides itself; none: until dismissed, replaced or acted on.
    std::optional<std::chrono::milliseconds> duration() const;
    QList<AlertButton> buttons() const;
    AlertPriority priority() const;
    // Survives the start of a recording, visible or queued.
    bool isBlocking() const;
    // Shown at most once, across launches.
    bool isOneTime() const { return oneTimeDefaultsKey().has_value(); }
    // The standard-defaults flag that records a one-time kind as shown.
    std::optional<QString> oneTimeDefaultsKey() const;

private:
    Value m_value;
};

} // namespace TessimarCore
