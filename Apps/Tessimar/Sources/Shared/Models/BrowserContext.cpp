#include <Shared/Models/BrowserContext.h>
#include <Shared/Support/JsonFields.h>

namespace OrvoKeyboard {

QJsonObject BrowserContext::toJson() const {
    QJsonObject object{{QStringLiteral("domain"), domain}};
    if (pageUrl)
        object.insert(QStringLiteral("pageUrl"), *pageUrl);
    if (pageTitle)
        object.insert(QStringLiteral("pageTitle"), *pageTitle);
    return object;
}

BrowserContext BrowserContext::fromJson(const QJsonObject& object) {
    return BrowserContext{
        .domain = JsonFields::requiredString(object, QStringLiteral("domain")),
        .pageUrl = JsonFields::optionalString(object, QStringLiteral("pageUrl")),
        .pageTitle = JsonFields::optionalString(object, QStringLiteral("pageTitle")),
    };
}

} // namespace OrvoKeyboard
