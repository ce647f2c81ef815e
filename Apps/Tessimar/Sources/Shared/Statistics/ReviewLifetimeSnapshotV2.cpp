#include <CommonKit/UuidText.h>
#include <Shared/Statistics/ReviewLifetimeSnapshotV2.h>
#include <Shared/Support/JsonFields.h>

namespace OrvoKeyboard {

QJsonObject ReviewLifetimeSnapshotV2::toJson() const {
    QJsonObject object{
        {QStringLiteral("count"), count},         {QStringLiteral("time"), time},
        {QStringLiteral("words"), words},         {QStringLiteral("lastDuration"), lastDuration},
        {QStringLiteral("lastWords"), lastWords},
    };
    if (lastSessionID)
        object.insert(QStringLiteral("lastSessionID"), CommonKit::uuidText(*lastSessionID));
    return object;
}

ReviewLifetimeSnapshotV2 ReviewLifetimeSnapshotV2::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    return ReviewLifetimeSnapshotV2{
        .count = requiredInt64(object, QStringLiteral("count")),
        .time = requiredDouble(object, QStringLiteral("time")),
        .words = requiredInt64(object, QStringLiteral("words")),
        .lastSessionID = optionalUuid(object, QStringLiteral("lastSessionID")),
        .lastDuration = requiredDouble(object, QStringLiteral("lastDuration")),
        .lastWords = requiredInt64(object, QStringLiteral("lastWords")),
    };
}

} // namespace OrvoKeyboard
