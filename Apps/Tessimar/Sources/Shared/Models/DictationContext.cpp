#include <Shared/Models/DictationContext.h>
#include <Shared/Support/JsonFields.h>

namespace OrvoKeyboard {

QJsonObject DictationContext::toJson() const {
    QJsonObject object{
        {QStringLiteral("bundleId"), bundleId},
        {QStringLiteral("appName"), appName},
        {QStringLiteral("appType"), AppTypes::rawValue(appType)},
    };
    if (windowTitle)
        object.insert(QStringLiteral("windowTitle"), *windowTitle);
    if (browserContext)
        object.insert(QStringLiteral("browserContext"), browserContext->toJson());
    if (inputContext)
        object.insert(QStringLiteral("inputContext"), inputContext->toJson());
    if (visibleScreenText)
        object.insert(QStringLiteral("visibleScreenText"), *visibleScreenText);
    return object;
}

DictationContext DictationContext::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    const QString appTypeText = requiredString(object, QStringLiteral("appType"));
    const auto appType = AppTypes::fromRawValue(appTypeText);
    if (!appType)
        throw CommonKit::DecodingError(QStringLiteral("\"appType\" is not a known application kind"));
    DictationContext context{
        .bundleId = requiredString(object, QStringLiteral("bundleId")),
        .appName = requiredString(object, QStringLiteral("appName")),
        .appType = *appType,
        .windowTitle = optionalString(object, QStringLiteral("windowTitle")),
        .browserContext = std::nullopt,
        .inputContext = std::nullopt,
        .visibleScreenText = optionalString(object, QStringLiteral("visibleScreenText")),
    };
    if (const auto browser = optionalObject(object, QStringLiteral("browserContext")))
        context.browserContext = BrowserContext::fromJson(*browser);
    if (const auto input = optionalObject(object, QStringLiteral("inputContext")))
        context.inputContext = InputContext::fromJson(*input);
    return context;
}

} // namespace OrvoKeyboard
