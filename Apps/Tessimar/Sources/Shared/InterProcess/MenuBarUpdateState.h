#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

// The main program's software-update state as the helper's status menu shows it; valid only for the
// main program process that wrote it.
struct MenuBarUpdateState {
    static inline const QString key = QStringLiteral("OrvoKeyboard.MenuBarUpdateState");

    qint32 processIdentifier = 0;
    bool canCheck = false;
    bool isChecking = false;
    std::optional<QString> availableVersion;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError; every key but "availableVersion" is required.
    static MenuBarUpdateState fromJson(const QJsonObject& object);

    void save(const std::shared_ptr<CommonSettings::UserDefaults>& defaults) const;
    // Nothing without a process identifier, without a stored state, for a state that does not decode, or
    // for one written by another process.
    static std::optional<MenuBarUpdateState>
    load(const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
         std::optional<qint32> processIdentifier);

    friend bool operator==(const MenuBarUpdateState&, const MenuBarUpdateState&) = default;
};

} // namespace OrvoKeyboard
