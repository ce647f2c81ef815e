#include <CommonKit/DecodingError.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>
#include <Shared/Support/JsonFields.h>

#include <limits>

namespace OrvoKeyboard {

QJsonObject MenuBarUpdateState::toJson() const {
    QJsonObject object{
        {QStringLiteral("processIdentifier"), processIdentifier},
        {QStringLiteral("canCheck"), canCheck},
        {QStringLiteral("isChecking"), isChecking},
    };
    if (availableVersion)
        object.insert(QStringLiteral("availableVersion"), *availableVersion);
    return object;
}

MenuBarUpdateState MenuBarUpdateState::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    const qint64 pid = requiredInt64(object, QStringLiteral("processIdentifier"));
    if (pid < std::numeric_limits<qint32>::min() || pid > std::numeric_limits<qint32>::max())
        throw CommonKit::DecodingError(QStringLiteral("\"processIdentifier\" is out of range"));
    return MenuBarUpdateState{
        .processIdentifier = qint32(pid),
        .canCheck = requiredBool(object, QStringLiteral("canCheck")),
        .isChecking = requiredBool(object, QStringLiteral("isChecking")),
        .availableVersion = optionalString(object, QStringLiteral("availableVersion")),
    };
}

void MenuBarUpdateState::save(const std::shared_ptr<CommonSettings::UserDefaults>& defaults) const {
    if (defaults)
        defaults->set(JsonFields::serialize(toJson()), key);
}

std::optional<MenuBarUpdateState>
MenuBarUpdateState::load(const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                         std::optional<qint32> processIdentifier) {
    if (!defaults || !processIdentifier)
        return std::nullopt;
    const auto data = defaults->data(key);
    if (!data)
        return std::nullopt;
    try {
        auto state = fromJson(JsonFields::parseObject(*data));
        if (state.processIdentifier != *processIdentifier)
            return std::nullopt;
        return state;
    } catch (const CommonKit::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace OrvoKeyboard
