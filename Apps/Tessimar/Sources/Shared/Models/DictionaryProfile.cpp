#include <Shared/Models/DictionaryProfile.h>

namespace OrvoKeyboard {

DictionaryProfile::DictionaryProfile(QUuid id, QString name, QString iconName, QStringList enabledPackageIds,
                                     QStringList knownDefaultPackageIds)
    : id(id)
    , name(std::move(name))
    , iconName(std::move(iconName))
    , createdAt(QDateTime::currentDateTimeUtc())
    , enabledPackageIds(std::move(enabledPackageIds))
    , knownDefaultPackageIds(std::move(knownDefaultPackageIds)) {}

QUuid DictionaryProfile::defaultId() {
    static const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    return id;
}

DictionaryProfile DictionaryProfile::makeDefault() {
    return DictionaryProfile(defaultId(), QStringLiteral("default"), QStringLiteral("text.book.closed"), {},
                             {});
}

const Entity<DictionaryProfile>& DictionaryProfile::entity() {
    static const Entity<DictionaryProfile> entity(
        QStringLiteral("DictionaryProfile"),
        {
            attribute("id", &DictionaryProfile::id, AttributeFlag::unique),
            attribute("name", &DictionaryProfile::name),
            attribute("iconName", &DictionaryProfile::iconName),
            attribute("createdAt", &DictionaryProfile::createdAt),
            attribute("enabledPackageIds", &DictionaryProfile::enabledPackageIds),
            attribute("knownDefaultPackageIds", &DictionaryProfile::knownDefaultPackageIds),
        });
    return entity;
}

} // namespace OrvoKeyboard
