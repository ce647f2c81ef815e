#pragma once

#include <Shared/Persistence/Entity.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboard {

// One term package of the public catalogue as cached locally; the cache store's only model. The system
// only reads package rows.
struct DictionaryPackage {
    QString packageId;
    QString recordName;
    QString name;
    QString packageDescription;
    QString category;
    QString locale;
    QString iconName;
    QString author;
    qint64 version = 0;
    QDateTime lastSyncedAt;
    bool isDefault = false;
    // A JSON array of strings.
    QString termsJSON;
    std::optional<QString> nameLocalizationsJSON;
    std::optional<QString> descriptionLocalizationsJSON;
    std::optional<QString> categoryLocalizationsJSON;

    // The terms in their order, duplicates kept; none when termsJSON is not an array of strings.
    QStringList terms() const;
    QString localizedName() const;
    QString localizedDescription() const;
    QString localizedCategory() const;

    // A JSON object of strings, by localisation identifier; nothing for anything else.
    static std::optional<QHash<QString, QString>> decodeLocalizations(const std::optional<QString>& json);

    static const Entity<DictionaryPackage>& entity();
};

} // namespace OrvoKeyboard
