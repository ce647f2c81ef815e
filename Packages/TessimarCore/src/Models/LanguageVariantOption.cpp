#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/LanguageVariantOption.h>

namespace TessimarCore {

QJsonObject LanguageVariantOption::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("displayName"), displayName},
            {QStringLiteral("displayNameKey"), displayNameKey}};
}

LanguageVariantOption LanguageVariantOption::fromJson(const QJsonObject& json) {
    const auto text = [&json](const QString& key) {
        const QJsonValue value = json.value(key);
        if (!value.isString())
            throw CommonKit::DecodingError(
                QStringLiteral("LanguageVariantOption: missing string \"%1\"").arg(key));
        return value.toString();
    };
    return {text(QStringLiteral("id")), text(QStringLiteral("displayName")),
            text(QStringLiteral("displayNameKey"))};
}

} // namespace TessimarCore
