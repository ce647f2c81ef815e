#include "CatalogModelOverride.h"
#include "RawValueLookup.h"

#include <CommonKit/BundleInfo.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/StreamingASROption.h>

#include <mutex>

namespace TessimarCore {
namespace {

struct Providers {
    std::mutex lock;
    std::function<std::optional<QUrl>()> baseURLOverride = [] { return std::optional<QUrl>(); };
    std::function<bool()> internationalRoutingEnabled = [] { return false; };
};

Providers& providers() {
    static Providers value;
    return value;
}

QUrl builtInAddress(const char* key, const char* builtInOrigin) {
    const QVariant setting = CommonKit::BundleInfo::main().infoDictionary.value(QLatin1String(key));
    QString origin = setting.typeId() == QMetaType::QString && !setting.toString().isEmpty()
                         ? setting.toString()
                         : QLatin1String(builtInOrigin);
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return QUrl(origin + QStringLiteral("/api/internal/v1"), QUrl::StrictMode);
}

} // namespace

const std::array<StreamingASROption, 8>& StreamingASROption::allCases() {
    static const std::array<StreamingASROption, 8> cases{automatic, streamA, streamB, streamC,
                                                         streamD,   streamE, streamF, streamG};
    return cases;
}

std::optional<StreamingASROption> StreamingASROption::fromRawValue(const QString& rawValue) {
    return detail::fromRawValue<StreamingASROption>(rawValue);
}

QString StreamingASROption::analyticsId(const QString& identifier) {
    return detail::analyticsId<StreamingASROption>(identifier);
}

QString StreamingASROption::rawValue() const {
    switch (m_value) {
    case automatic:
        return QStringLiteral("stream-auto");
    case streamA:
        return QStringLiteral("stream-a");
    case streamB:
        return QStringLiteral("stream-b");
    case streamC:
        return QStringLiteral("stream-c");
    case streamD:
        return QStringLiteral("stream-d");
    case streamE:
        return QStringLiteral("stream-e");
    case streamF:
        return QStringLiteral("stream-f");
    case streamG:
        return QStringLiteral("stream-g");
    }
    return {};
}

QString StreamingASROption::displayName() const {
    if (m_value == automatic)
        return QStringLiteral("Backend Default");
    // "Streaming A" to "Streaming G".
    return QStringLiteral("Streaming ") + rawValue().right(1).toUpper();
}

bool StreamingASROption::supportsHotwords() const {
    switch (m_value) {
    case automatic:
    case streamB:
    case streamC:
    case streamE:
        return true;
    default:
        return false;
    }
}

StreamingAudioFormat StreamingASROption::streamingAudioFormat(const std::optional<QString>& requestModel) {
    if (requestModel && *requestModel == StreamingASROption(streamF).rawValue())
        return StreamingAudioFormat::pcm;
    return StreamingAudioFormat::oggOpus;
}

StreamingASROption StreamingASROption::currentLocal() {
    const QString stored = sharedUserDefaults()->string(userDefaultsKey).value_or(QStringLiteral("stream-c"));
    return fromRawValue(stored).value_or(streamC);
}

std::optional<QString> StreamingASROption::rawCatalogOverride() {
    return detail::catalogModelOverride(userDefaultsKey,
                                        [](const QString& text) { return fromRawValue(text).has_value(); });
}

std::shared_ptr<CommonSettings::UserDefaults> StreamingASROption::sharedUserDefaults() {
    return ASRProviderOption::sharedUserDefaults();
}

std::optional<QUrl> StreamingASROption::baseURL() {
    std::function<std::optional<QUrl>()> baseURLOverride;
    std::function<bool()> internationalRoutingEnabled;
    {
        std::lock_guard lock(providers().lock);
        baseURLOverride = providers().baseURLOverride;
        internationalRoutingEnabled = providers().internationalRoutingEnabled;
    }
    if (std::optional<QUrl> address = baseURLOverride())
        return address;
    const QUrl address = internationalRoutingEnabled() ? edgeBaseURL() : standardBaseURL();
    if (!address.isValid())
        return std::nullopt;
    return address;
}

QUrl StreamingASROption::standardBaseURL() {
    return builtInAddress("OrvoStreamingASROrigin", "https://canary-asr.orvokeyboard.com");
}

QUrl StreamingASROption::edgeBaseURL() {
    return builtInAddress("OrvoStreamingASREdgeOrigin", "https://canary-edge-asr.orvokeyboard.com");
}

void StreamingASROption::setBaseURLOverrideProvider(std::function<std::optional<QUrl>()> provider) {
    std::lock_guard lock(providers().lock);
    providers().baseURLOverride = provider ? std::move(provider) : [] { return std::optional<QUrl>(); };
}

void StreamingASROption::setInternationalRoutingEnabledProvider(std::function<bool()> provider) {
    std::lock_guard lock(providers().lock);
    providers().internationalRoutingEnabled = provider ? std::move(provider) : [] { return false; };
}

} // namespace TessimarCore
