#pragma once

#include <Shared/Services/PersonalDataSync/JSONValue.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// One namespace as the personal-data service lists it. `deleted`: the service holds a tombstone for it.
struct PersonalDataListEntry {
    QString namespaceName;
    std::optional<QString> etag;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> lastModifiedByDeviceId;
    bool deleted = false;

    // The "items" of a list answer; throws CommonKit::DecodingError (one bad entry fails the whole list).
    static QList<PersonalDataListEntry> listFromJson(const QByteArray& body);
};

} // namespace OrvoKeyboard
