#include <Shared/Dictionary/PackageSchema.h>
#include <Shared/Models/DictionaryPackage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace OrvoKeyboard {

QStringList DictionaryPackage::terms() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(termsJSON.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QStringList list;
    for (const QJsonValue value : document.array()) {
        if (!value.isString())
            return {};
        list.append(value.toString());
    }
    return list;
}

std::optional<QHash<QString, QString>>
DictionaryPackage::decodeLocalizations(const std::optional<QString>& json) {
    if (!json)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, QString> map;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isString())
            return std::nullopt;
        map.insert(it.key(), it->toString());
    }
    return map;
}

QString DictionaryPackage::localizedName() const {
    return PackageSchema::resolveLocalized(name, decodeLocalizations(nameLocalizationsJSON));
}

QString DictionaryPackage::localizedDescription() const {
    return PackageSchema::resolveLocalized(packageDescription,
                                           decodeLocalizations(descriptionLocalizationsJSON));
}

QString DictionaryPackage::localizedCategory() const {
    return PackageSchema::resolveLocalized(category, decodeLocalizations(categoryLocalizationsJSON));
}

const Entity<DictionaryPackage>& DictionaryPackage::entity() {
    static const Entity<DictionaryPackage> entity(
        QStringLiteral("DictionaryPackage"),
        {
            attribute("packageId", &DictionaryPackage::packageId, AttributeFlag::unique),
            attribute("recordName", &DictionaryPackage::recordName),
            attribute("name", &DictionaryPackage::name),
            attribute("packageDescription", &DictionaryPackage::packageDescription),
            attribute("category", &DictionaryPackage::category),
            attribute("locale", &DictionaryPackage::locale),
            attribute("iconName", &DictionaryPackage::iconName),
            attribute("author", &DictionaryPackage::author),
            attribute("version", &DictionaryPackage::version),
            attribute("lastSyncedAt", &DictionaryPackage::lastSyncedAt),
            attribute("isDefault", &DictionaryPackage::isDefault),
            attribute("termsJSON", &DictionaryPackage::termsJSON),
            attribute("nameLocalizationsJSON", &DictionaryPackage::nameLocalizationsJSON),
            attribute("descriptionLocalizationsJSON", &DictionaryPackage::descriptionLocalizationsJSON),
            attribute("categoryLocalizationsJSON", &DictionaryPackage::categoryLocalizationsJSON),
        });
    return entity;
}

} // namespace OrvoKeyboard
