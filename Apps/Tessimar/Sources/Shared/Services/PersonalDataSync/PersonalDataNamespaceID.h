#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The namespaces of the account's personal-data service. The raw value is the name on the wire and in
// storage keys. Only the dictionary is synchronised.
enum class PersonalDataNamespaceID { dictionary, settings };

QString rawValue(PersonalDataNamespaceID id);
// Exactly "dictionary" or "settings", compared case-sensitively; nothing for any other text.
std::optional<PersonalDataNamespaceID> personalDataNamespaceFromRaw(const QString& raw);
QList<PersonalDataNamespaceID> allPersonalDataNamespaces();

} // namespace OrvoKeyboard
