#pragma once

#include <Shared/Services/PersonalDataSync/JSONValue.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// One namespace's current document. `data` is any JSON value, null included.
struct PersonalDataDocument {
    QString namespaceName;
    QString etag;
    QDateTime updatedAt;
    std::optional<QString> lastModifiedByDeviceId;
    JSONValue data;

    // Throws CommonKit::DecodingError.
    static PersonalDataDocument fromJson(const QByteArray& body);
};

} // namespace OrvoKeyboard
