#include <Shared/Services/PersonalDataSync/PersonalDataNamespaceID.h>

namespace OrvoKeyboard {

QString rawValue(PersonalDataNamespaceID id) {
    switch (id) {
    case PersonalDataNamespaceID::dictionary:
        return QStringLiteral("dictionary");
    case PersonalDataNamespaceID::settings:
        return QStringLiteral("settings");
    }
    return {};
}

std::optional<PersonalDataNamespaceID> personalDataNamespaceFromRaw(const QString& raw) {
    for (const PersonalDataNamespaceID id : allPersonalDataNamespaces())
        if (rawValue(id) == raw)
            return id;
    return std::nullopt;
}

QList<PersonalDataNamespaceID> allPersonalDataNamespaces() {
    return {PersonalDataNamespaceID::dictionary, PersonalDataNamespaceID::settings};
}

} // namespace OrvoKeyboard
