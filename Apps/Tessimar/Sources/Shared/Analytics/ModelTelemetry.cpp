#include <Shared/Analytics/ModelTelemetry.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Models/StreamingASROption.h>

namespace OrvoKeyboard::ModelTelemetry {
namespace {

const QString backendDefault = QStringLiteral("backend-default");

} // namespace

QString asrLabel(const std::optional<QString>& identifier, bool isAlpha) {
    if (!identifier || identifier->isEmpty())
        return backendDefault;
    if (isAlpha)
        return *identifier;
    if (TessimarCore::ASRProviderOption::fromRawValue(*identifier) ||
        TessimarCore::StreamingASROption::fromRawValue(*identifier))
        return *identifier;
    return backendDefault;
}

QString refineLabel(const std::optional<QString>& identifier, bool isAlpha) {
    if (!identifier || identifier->isEmpty())
        return backendDefault;
    if (isAlpha)
        return *identifier;
    return TessimarCore::RefineModelOption::fromRawValue(*identifier) ? *identifier : backendDefault;
}

} // namespace OrvoKeyboard::ModelTelemetry
