#pragma once

#include <TessimarCore/Models/LanguageVariantOption.h>

#include <QList>
#include <QString>

#include <optional>

namespace TessimarCore {

// An output language whose written variant the user chooses ("zh": Simplified or Traditional).
struct LanguageVariantPreferenceGroup {
    QString id;
    QString displayName;
    QList<LanguageVariantOption> variants;

    // The variant with exactly this id, if the group has one.
    std::optional<LanguageVariantOption> variant(const QString& id) const;

    friend bool operator==(const LanguageVariantPreferenceGroup&,
                           const LanguageVariantPreferenceGroup&) = default;
};

} // namespace TessimarCore
