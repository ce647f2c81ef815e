#pragma once

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/StreamingAudioFormat.h>

#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {

// The model of the streaming speech service. Its raw value is also its analytics label.
class StreamingASROption {
public:
    enum Value { automatic, streamA, streamB, streamC, streamD, streamE, streamF, streamG };

    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.StreamingASRModel");
    // Reserved: declared, never read or written.
    static inline const QString enabledUserDefaultsKey = QStringLiteral("OrvoKeyboard.StreamingASREnabled");
    static inline const QString sanitizedServerModelPlaceholder = QStringLiteral("server-selected");

    constexpr StreamingASROption(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<StreamingASROption, 8>& allCases();
    static std::optional<StreamingASROption> fromRawValue(const QString& rawValue);
    static QString analyticsId(const QString& identifier);

    QString rawValue() const;
    QString analyticsId() const { return rawValue(); }
    QString displayName() const;
    bool supportsHotwords() const;
    StreamingAudioFormat streamingAudioFormat() const {
        return m_value == streamF ? StreamingAudioFormat::pcm : StreamingAudioFormat::oggOpus;
    }
    std::optional<QString> requestModelName() const { return std::nullopt; }

    // "stream-f" is streamed as PCM; anything else, and no model, as Ogg/Opus.
    static StreamingAudioFormat streamingAudioFormat(const std::optional<QString>& requestModel);

    static StreamingASROption current() { return streamC; }
    static std::optional<StreamingASROption> currentOverride() { return std::nullopt; }
    // The stored choice; streamC when nothing or no raw value is stored.
    static StreamingASROption currentLocal();
    static std::optional<QString> requestModelOverride() { return std::nullopt; }
    static bool isEnabled() { return true; }
    // A stored catalogue model name (a non-empty text that is no raw value), else nothing.
    static std::optional<QString> rawCatalogOverride();

    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults();

    // The streaming service's base address: the override provider's address when it gives one, else the
    // built-in edge address when international routing is on, else the built-in standard one. Read on
    // the main thread.
    static std::optional<QUrl> baseURL();
    // The built-in addresses: "<origin>/api/internal/v1", origins from the build settings
    // "OrvoStreamingASROrigin" and "OrvoStreamingASREdgeOrigin".
    static QUrl standardBaseURL();
    static QUrl edgeBaseURL();

    // Settable; called on the main thread. Initially: no address, and routing off.
    static void setBaseURLOverrideProvider(std::function<std::optional<QUrl>()> provider);
    static void setInternationalRoutingEnabledProvider(std::function<bool()> provider);

private:
    Value m_value;
};

} // namespace TessimarCore
