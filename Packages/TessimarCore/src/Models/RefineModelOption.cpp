#include "CatalogModelOverride.h"
#include "RawValueLookup.h"

#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/RefineModelOption.h>

namespace TessimarCore {

const std::array<RefineModelOption, 8>& RefineModelOption::allCases() {
    static const std::array<RefineModelOption, 8> cases{automatic, modelA, modelE, modelB,
                                                        modelC,    modelD, modelF, modelG};
    return cases;
}

std::optional<RefineModelOption> RefineModelOption::fromRawValue(const QString& rawValue) {
    return detail::fromRawValue<RefineModelOption>(rawValue);
}

QString RefineModelOption::analyticsId(const QString& identifier) {
    return detail::analyticsId<RefineModelOption>(identifier);
}

QString RefineModelOption::rawValue() const {
    switch (m_value) {
    case automatic:
        return QStringLiteral("llm-auto");
    case modelA:
        return QStringLiteral("llm-a");
    case modelE:
        return QStringLiteral("llm-e");
    case modelB:
        return QStringLiteral("llm-b");
    case modelC:
        return QStringLiteral("llm-c");
    case modelD:
        return QStringLiteral("llm-d");
    case modelF:
        return QStringLiteral("llm-f");
    case modelG:
        return QStringLiteral("llm-g");
    }
    return {};
}

QString RefineModelOption::displayName() const {
    switch (m_value) {
    case automatic:
        return QStringLiteral("Backend Default");
    case modelA:
        return QStringLiteral("Model A");
    case modelE:
        return QStringLiteral("Model E");
    case modelB:
        return QStringLiteral("Model B");
    case modelC:
        return QStringLiteral("Model C");
    case modelD:
        return QStringLiteral("Model D");
    case modelF:
        return QStringLiteral("Model F");
    case modelG:
        return QStringLiteral("Model G");
    }
    return {};
}

std::optional<QString> RefineModelOption::rawCatalogOverride() {
    return detail::catalogModelOverride(userDefaultsKey,
                                        [](const QString& text) { return fromRawValue(text).has_value(); });
}

QString RefineModelOption::resolveModelHint(const std::optional<QString>&, bool) {
    return RefineModelOption(automatic).rawValue();
}

std::shared_ptr<CommonSettings::UserDefaults> RefineModelOption::sharedUserDefaults() {
    return ASRProviderOption::sharedUserDefaults();
}

} // namespace TessimarCore
