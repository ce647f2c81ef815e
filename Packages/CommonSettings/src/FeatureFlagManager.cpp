#include <CommonSettings/FeatureFlagManager.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace.
static void initialiseViewResources() {
    Q_INIT_RESOURCE(CommonSettingsViews);
}

namespace CommonSettings {
namespace {
const QString overridesKey = QStringLiteral("featureFlagOverrides");

const FeatureFlag* catalogueFlag(const QString& key) {
    for (const FeatureFlag* flag : {&FeatureFlag::newFeaturePreview(), &FeatureFlag::debugMode(),
                                    &FeatureFlag::analyticsEnabled(), &FeatureFlag::showDeveloperOptions()}) {
        if (flag->key == key)
            return flag;
    }
    return nullptr;
}
} // namespace

FeatureFlagManager& FeatureFlagManager::shared() {
    static FeatureFlagManager instance(UserDefaults::standard());
    return instance;
}

FeatureFlagManager::FeatureFlagManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults) {
    // Unreadable stored overrides count as none and stay stored until the next save replaces them.
    const std::optional<QByteArray> data = m_defaults.data(overridesKey);
    if (!data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return;
    QHash<QString, bool> loaded;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isBool())
            return;
        loaded.insert(it.key(), it.value().toBool());
    }
    m_overrides = loaded;
}

bool FeatureFlagManager::isEnabled(const FeatureFlag& flag) const {
    if (const auto found = m_overrides.constFind(flag.key); found != m_overrides.constEnd())
        return *found;
    return flag.isEnabled(m_defaults);
}

bool FeatureFlagManager::isEnabled(const QString& key) const {
    const FeatureFlag* known = catalogueFlag(key);
    return isEnabled(known ? *known : FeatureFlag{key, false});
}

std::optional<bool> FeatureFlagManager::overrideFor(const QString& key) const {
    if (const auto found = m_overrides.constFind(key); found != m_overrides.constEnd())
        return *found;
    return std::nullopt;
}

void FeatureFlagManager::setOverride(std::optional<bool> value, const FeatureFlag& flag) {
    Q_EMIT overridesWillChange();
    if (value)
        m_overrides.insert(flag.key, *value);
    else
        m_overrides.remove(flag.key);
    save();
    ++m_revision;
    Q_EMIT overridesChanged();
}

void FeatureFlagManager::clearAllOverrides() {
    Q_EMIT overridesWillChange();
    m_overrides.clear();
    save();
    ++m_revision;
    Q_EMIT overridesChanged();
}

void FeatureFlagManager::save() {
    QJsonObject object;
    for (auto it = m_overrides.constBegin(); it != m_overrides.constEnd(); ++it)
        object.insert(it.key(), it.value());
    m_defaults.set(QJsonDocument(object).toJson(QJsonDocument::Compact), overridesKey);
}

void FeatureFlagManager::registerWithQml(QQmlEngine& engine, FeatureFlagManager& manager) {
    initialiseViewResources();
    engine.rootContext()->setContextProperty(QStringLiteral("FeatureFlags"), &manager);
}

} // namespace CommonSettings
