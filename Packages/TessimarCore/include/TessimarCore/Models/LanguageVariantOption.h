#pragma once

#include <QJsonObject>
#include <QString>

namespace TessimarCore {

// One written variant of an output language ("zh-Hant-TW", "en-GB").
struct LanguageVariantOption {
    // The variant's language tag; also its wire value.
    QString id;
    // The name shown when no localisation is available.
    QString displayName;
    QString displayNameKey;

    QJsonObject toJson() const;
    // All three keys are required strings; throws CommonKit::DecodingError otherwise.
    static LanguageVariantOption fromJson(const QJsonObject& json);

    friend bool operator==(const LanguageVariantOption&, const LanguageVariantOption&) = default;
};

} // namespace TessimarCore
