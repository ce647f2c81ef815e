#include <CommonKit/DecodingError.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncState.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace OrvoKeyboard {

namespace {

CommonKit::DecodingError wrongKind(const QString& key) {
    return CommonKit::DecodingError(QStringLiteral("Unexpected value for the key \"%1\"").arg(key));
}

// The value of `key`, or nothing when it is absent or null.
std::optional<QJsonValue> present(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> text(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw wrongKind(key);
    return value->toString();
}

std::optional<qint64> integer(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    const double number = value->toDouble();
    if (!value->isDouble() || number != double(qint64(number)))
        throw wrongKind(key);
    return qint64(number);
}

std::optional<QDateTime> date(const QJsonObject& object, const QString& key) {
    const auto value = text(object, key);
    if (!value)
        return std::nullopt;
    const auto parsed = SyncTimestamp::parse(*value);
    if (!parsed)
        throw wrongKind(key);
    return parsed;
}

std::optional<QMap<QString, QString>> textMap(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        throw wrongKind(key);
    QMap<QString, QString> map;
    const QJsonObject entries = value->toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString())
            throw wrongKind(key);
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

} // namespace

DictionarySyncState DictionarySyncState::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CommonKit::DecodingError(QStringLiteral("The sync state is not a JSON object"));
    const QJsonObject object = document.object();
    DictionarySyncState state;
    state.schemaVersion = integer(object, QStringLiteral("schemaVersion")).value_or(0);
    state.lastSeenEtag = text(object, QStringLiteral("lastSeenEtag"));
    if (const auto blob = text(object, QStringLiteral("lastSeenBlob"))) {
        const auto decoded =
            QByteArray::fromBase64Encoding(blob->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw wrongKind(QStringLiteral("lastSeenBlob"));
        state.lastSeenBlob = *decoded;
    }
    state.lastSyncedAt = date(object, QStringLiteral("lastSyncedAt"));
    if (const auto dirty = present(object, QStringLiteral("isDirty"))) {
        if (!dirty->isBool())
            throw wrongKind(QStringLiteral("isDirty"));
        state.isDirty = dirty->toBool();
    }
    state.mutationGeneration = integer(object, QStringLiteral("mutationGeneration")).value_or(0);
    auto tombstones = textMap(object, QStringLiteral("tombstones"));
    if (!tombstones)
        tombstones = textMap(object, QStringLiteral("pendingDeletions"));
    state.tombstones = tombstones.value_or(QMap<QString, QString>());
    state.belongsToUserId = text(object, QStringLiteral("belongsToUserId"));
    state.remoteUpdatedAt = date(object, QStringLiteral("remoteUpdatedAt"));
    state.remoteLastModifiedByDeviceId = text(object, QStringLiteral("remoteLastModifiedByDeviceId"));
    return state;
}

QByteArray DictionarySyncState::toJson() const {
    QJsonObject object{{QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("isDirty"), isDirty},
                       {QStringLiteral("mutationGeneration"), mutationGeneration}};
    if (lastSeenEtag)
        object.insert(QStringLiteral("lastSeenEtag"), *lastSeenEtag);
    if (lastSeenBlob)
        object.insert(QStringLiteral("lastSeenBlob"), QString::fromLatin1(lastSeenBlob->toBase64()));
    if (lastSyncedAt)
        object.insert(QStringLiteral("lastSyncedAt"), SyncTimestamp::withSeconds(*lastSyncedAt));
    QJsonObject tombstoneObject;
    for (auto it = tombstones.cbegin(); it != tombstones.cend(); ++it)
        tombstoneObject.insert(it.key(), *it);
    object.insert(QStringLiteral("tombstones"), tombstoneObject);
    if (belongsToUserId)
        object.insert(QStringLiteral("belongsToUserId"), *belongsToUserId);
    if (remoteUpdatedAt)
        object.insert(QStringLiteral("remoteUpdatedAt"), SyncTimestamp::withSeconds(*remoteUpdatedAt));
    if (remoteLastModifiedByDeviceId)
        object.insert(QStringLiteral("remoteLastModifiedByDeviceId"), *remoteLastModifiedByDeviceId);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace OrvoKeyboard
