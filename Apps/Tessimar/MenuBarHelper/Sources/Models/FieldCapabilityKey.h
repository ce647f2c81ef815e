#pragma once

#include <QJsonObject>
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

    // The stored object; the optional members are left out when absent. fromJson throws
    // CommonKit::DecodingError without "bundleId" or for a member of the wrong type.
    QJsonObject toJson() const;
    static FieldCapabilityKey fromJson(const QJsonObject& object);

    friend bool operator==(const FieldCapabilityKey&, const FieldCapabilityKey&) = default;
};

// An absent role or signature hashes apart from an empty one, as it compares apart.
size_t qHash(const FieldCapabilityKey& key, size_t seed = 0);

} // namespace OrvoKeyboardHelper
