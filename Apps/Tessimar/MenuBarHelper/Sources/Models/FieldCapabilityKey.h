#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// Which kind of text field a capability record is about: the application, the element's role and a
// digest of its DOM classes.
struct FieldCapabilityKey {
    QString bundleId;
    std::optional<QString> elementRole;
    std::optional<QString> domSignature;

    // The first 8 bytes of the SHA-256 of the text's UTF-8, as 16 lower-case hex digits; none for
    // absent or empty text.
    static std::optional<QString> signature(const std::optional<QString>& domClasses);

    friend bool operator==(const FieldCapabilityKey&, const FieldCapabilityKey&) = default;
};

} // namespace OrvoKeyboardHelper
