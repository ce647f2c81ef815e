#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Accessibility/AccessibilityConfigManager.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory accessibilityConfigManagerLog{QStringLiteral("AccessibilityConfig")};

// The metadata's "fetchDate" counts seconds from this reference date.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

QJsonObject readObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CommonKit::DecodingError(QStringLiteral("The file could not be read: ") + file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CommonKit::DecodingError(QStringLiteral("The data is not a JSON object"));
    return document.object();
}

} // namespace

AccessibilityConfigManager& AccessibilityConfigManager::shared() {
    static AccessibilityConfigManager instance;
    return instance;
}

QString AccessibilityConfigManager::defaultCacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/OrvoKeyboard");
}

AccessibilityConfigManager::AccessibilityConfigManager(QString cacheFolder, Clock now)
    : m_cacheFolder(std::move(cacheFolder))
    , m_now(std::move(now)) {
    const auto cached = readCache();
    if (!cached) {
        CommonKit::logDebug(QStringLiteral("No cached config, using local default"),
                            accessibilityConfigManagerLog);
        return;
    }
    apply(cached);
    CommonKit::logDebug(QStringLiteral("Loaded cached config (version %1)").arg(m_config.version),
                        accessibilityConfigManagerLog);
}

QString AccessibilityConfigManager::configPath() const {
    return m_cacheFolder + QStringLiteral("/accessibility_config.json");
}

QString AccessibilityConfigManager::metaPath() const {
    return m_cacheFolder + QStringLiteral("/accessibility_config_meta.json");
}

std::optional<AccessibilityConfig> AccessibilityConfigManager::readCache() {
    if (!QFile::exists(configPath()))
        return std::nullopt;
    try {
        return AccessibilityConfig::fromJson(readObject(configPath()));
    } catch (const CommonKit::DecodingError& error) {
        CommonKit::logWarning(QStringLiteral("Failed to load cached config: ") + error.errorDescription(),
                              accessibilityConfigManagerLog);
        QFile::remove(configPath());
        QFile::remove(metaPath());
        CommonKit::logInfo(QStringLiteral("Deleted corrupted cache files, will refresh on next load"),
                           accessibilityConfigManagerLog);
        return std::nullopt;
    }
}

void AccessibilityConfigManager::apply(const std::optional<AccessibilityConfig>& cached) {
    if (cached)
        m_config = cached->version >= m_localDefault.version ? *cached : m_localDefault;
}

bool AccessibilityConfigManager::isMetadataFresh() const {
    try {
        const QJsonObject meta = readObject(metaPath());
        const QJsonValue fetchDate = meta.value(QStringLiteral("fetchDate"));
        const QJsonValue version = meta.value(QStringLiteral("version"));
        if (!fetchDate.isDouble() || !version.isDouble())
            return false;
        // Compared in seconds as a double: the stored number may lie far beyond any date's range.
        const double now = static_cast<double>(referenceDate.msecsTo(m_now())) / 1000.0;
        return now - fetchDate.toDouble() < static_cast<double>(cacheExpiration.count());
    } catch (const CommonKit::DecodingError&) {
        return false;
    }
}

QCoro::Task<> AccessibilityConfigManager::loadConfig() {
    apply(readCache());
    if (isMetadataFresh()) {
        CommonKit::logDebug(QStringLiteral("Cache still valid, skipping remote refresh"),
                            accessibilityConfigManagerLog);
        co_return;
    }
    CommonKit::logInfo(QStringLiteral("Cache expired, refreshing remote config..."),
                       accessibilityConfigManagerLog);
    CommonKit::logDebug(QStringLiteral("Remote config refresh not implemented yet"),
                        accessibilityConfigManagerLog);
}

} // namespace TessimarCore
