#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <Models/PasteboardSnapshot.h>

namespace OrvoKeyboardHelper {
namespace {

const QString itemsKey = QStringLiteral("items");
const QString changeCountKey = QStringLiteral("changeCount");
const QString typeKey = QStringLiteral("type");
const QString dataKey = QStringLiteral("data");

} // namespace

QByteArray PasteboardSnapshot::toCbor() const {
    QCborArray encodedItems;
    for (const QList<Representation>& item : items) {
        QCborArray representations;
        for (const Representation& representation : item)
            representations.append(QCborMap{{typeKey, representation.type}, {dataKey, representation.data}});
        encodedItems.append(representations);
    }
    return QCborValue(QCborMap{{itemsKey, encodedItems}, {changeCountKey, changeCount}}).toCbor();
}

std::optional<PasteboardSnapshot> PasteboardSnapshot::fromCbor(const QByteArray& bytes) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !root.isMap())
        return std::nullopt;
    const QCborMap map = root.toMap();
    const QCborValue encodedItems = map.value(itemsKey);
    const QCborValue count = map.value(changeCountKey);
    if (!encodedItems.isArray() || !count.isInteger())
        return std::nullopt;
    PasteboardSnapshot snapshot;
    snapshot.changeCount = count.toInteger();
    for (const QCborValue& item : encodedItems.toArray()) {
        if (!item.isArray())
            return std::nullopt;
        QList<Representation> representations;
        for (const QCborValue& entry : item.toArray()) {
            const QCborValue type = entry.toMap().value(typeKey);
            const QCborValue data = entry.toMap().value(dataKey);
            if (!entry.isMap() || !type.isString() || !data.isByteArray())
                return std::nullopt;
            representations.append({type.toString(), data.toByteArray()});
        }
        snapshot.items.append(representations);
    }
    return snapshot;
}

} // namespace OrvoKeyboardHelper
