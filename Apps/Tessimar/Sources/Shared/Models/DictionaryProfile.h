#pragma once

#include <Shared/Persistence/Entity.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace OrvoKeyboard {

// The set of term packages active for the user. Exactly one profile is used: the default profile,
// recognised by its fixed identifier.
struct DictionaryProfile {
    QUuid id;
    QString name;
    QString iconName;
    QDateTime createdAt;
    QStringList enabledPackageIds;
    QStringList knownDefaultPackageIds;

    DictionaryProfile() = default;
    DictionaryProfile(QUuid id, QString name, QString iconName, QStringList enabledPackageIds,
                      QStringList knownDefaultPackageIds);

    // "00000000-0000-0000-0000-000000000001".
    static QUuid defaultId();
    // A new, not yet inserted default profile.
    static DictionaryProfile makeDefault();

    static const Entity<DictionaryProfile>& entity();
};

} // namespace OrvoKeyboard
