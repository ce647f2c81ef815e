#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboard {

// What the shortcut validator found: errors reject a proposed shortcut, warnings alone let it through.
struct ShortcutValidationResult {
    QStringList errors;
    QStringList warnings;

    bool hasErrors() const { return !errors.isEmpty(); }
    bool hasWarnings() const { return !warnings.isEmpty(); }
    // The first error, else the first warning; nothing when there is neither.
    std::optional<QString> message() const;

    friend bool operator==(const ShortcutValidationResult&, const ShortcutValidationResult&) = default;
};

} // namespace OrvoKeyboard
