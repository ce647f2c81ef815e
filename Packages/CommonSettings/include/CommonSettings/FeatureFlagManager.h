#pragma once

#include <CommonSettings/FeatureFlag.h>

#include <QHash>
#include <QObject>

#include <optional>

class QQmlEngine;

namespace CommonSettings {

// Local overrides of feature flags, kept in the standard defaults under "featureFlagOverrides" as a JSON
// object of flag keys to truth values. A flag resolves to its override, else the truth value stored under
// its key, else its default.
class FeatureFlagManager : public QObject {
    Q_OBJECT
    // Counts override changes, so QML bindings that read it re-evaluate on each change.
    Q_PROPERTY(int revision READ revision NOTIFY overridesChanged)

public:
    static FeatureFlagManager& shared();
    explicit FeatureFlagManager(UserDefaults& defaults, QObject* parent = nullptr);

    bool isEnabled(const FeatureFlag& flag) const;
    // For views: the flag of that key (unknown keys default to off).
    Q_INVOKABLE bool isEnabled(const QString& key) const;
    std::optional<bool> overrideFor(const QString& key) const;
    // A value sets the override, nothing removes it; the whole set is saved at once.
    void setOverride(std::optional<bool> value, const FeatureFlag& flag);
    void clearAllOverrides();
    int revision() const { return m_revision; }

    // Makes FeatureFlagView.qml and the "FeatureFlags" object available to QML views of `engine`.
    static void registerWithQml(QQmlEngine& engine, FeatureFlagManager& manager = shared());

Q_SIGNALS:
    // Before an override changes.
    void overridesWillChange();
    void overridesChanged();

private:
    void save();

    UserDefaults& m_defaults;
    QHash<QString, bool> m_overrides;
    int m_revision = 0;
};

} // namespace CommonSettings
