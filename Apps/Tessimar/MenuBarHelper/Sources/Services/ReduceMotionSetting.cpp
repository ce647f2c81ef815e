#include "ReduceMotionSetting.h"

#include <QSettings>
#include <QStandardPaths>

#include <gio/gio.h>

namespace OrvoKeyboardHelper::ReduceMotionSetting {

namespace {

// GNOME (and desktops built on its settings): "enable-animations" of the interface schema, when installed.
std::optional<bool> gnomeAnimationsEnabled() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
    g_settings_schema_unref(schema);
    if (!hasKey)
        return std::nullopt;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const bool enabled = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
    return enabled;
}

// KDE: an animation speed factor of 0 in kdeglobals means no animations.
std::optional<bool> kdeAnimationsEnabled() {
    const QString file =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    if (file.isEmpty())
        return std::nullopt;
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid())
        return std::nullopt;
    return factor.toDouble() > 0;
}

} // namespace

bool isEnabled() {
    if (const std::optional<bool> enabled = gnomeAnimationsEnabled())
        return !*enabled;
    if (const std::optional<bool> enabled = kdeAnimationsEnabled())
        return !*enabled;
    return false;
}

} // namespace OrvoKeyboardHelper::ReduceMotionSetting
