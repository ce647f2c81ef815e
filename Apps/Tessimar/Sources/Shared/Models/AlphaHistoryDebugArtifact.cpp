#include <CommonKit/ReferenceDate.h>
#include <CommonKit/UuidText.h>
#include <Shared/Models/AlphaHistoryDebugArtifact.h>
#include <Shared/Support/JsonFields.h>

namespace OrvoKeyboard {

QJsonObject AlphaHistoryDebugArtifact::toJson() const {
    QJsonObject object{
        {QStringLiteral("recordId"), CommonKit::uuidText(recordId)},
        {QStringLiteral("createdAt"), CommonKit::ReferenceDate::secondsSinceReference(createdAt)},
    };
    if (context)
        object.insert(QStringLiteral("context"), context->toJson());
    if (promptDebug)
        object.insert(QStringLiteral("promptDebug"), promptDebug->toJson());
    return object;
}

AlphaHistoryDebugArtifact AlphaHistoryDebugArtifact::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    AlphaHistoryDebugArtifact artifact{
        .recordId = requiredUuid(object, QStringLiteral("recordId")),
        .createdAt = CommonKit::ReferenceDate::fromSecondsSinceReference(
            requiredDouble(object, QStringLiteral("createdAt"))),
        .context = std::nullopt,
        .promptDebug = std::nullopt,
    };
    if (const auto context = optionalObject(object, QStringLiteral("context")))
        artifact.context = DictationContext::fromJson(*context);
    if (const auto prompt = optionalObject(object, QStringLiteral("promptDebug")))
        artifact.promptDebug = AlphaPromptDebugSnapshot::fromJson(*prompt);
    return artifact;
}

} // namespace OrvoKeyboard
