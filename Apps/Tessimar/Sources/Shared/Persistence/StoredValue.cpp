#include <CommonKit/ReferenceDate.h>
#include <Shared/Persistence/StoredValue.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace OrvoKeyboard::StoredValue {

QVariant fromModelValue(AttributeType type, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case AttributeType::text:
        return value.toString();
    case AttributeType::integer:
        return value.toLongLong();
    case AttributeType::real:
        return value.toDouble();
    case AttributeType::boolean:
        return qint64(value.toBool() ? 1 : 0);
    case AttributeType::date:
        return CommonKit::ReferenceDate::secondsSinceReference(value.toDateTime());
    case AttributeType::uuid:
        return value.value<QUuid>().toRfc4122();
    case AttributeType::textList:
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(value.toStringList())).toJson(QJsonDocument::Compact));
    }
    return {};
}

QVariant toModelValue(AttributeType type, const QVariant& stored) {
    if (!stored.isValid() || stored.isNull())
        return {};
    switch (type) {
    case AttributeType::text:
        return stored.toString();
    case AttributeType::integer:
        return stored.toLongLong();
    case AttributeType::real:
        return stored.toDouble();
    case AttributeType::boolean:
        return stored.toLongLong() != 0;
    case AttributeType::date:
        return CommonKit::ReferenceDate::fromSecondsSinceReference(stored.toDouble());
    case AttributeType::uuid: {
        const QByteArray bytes = stored.toByteArray();
        return bytes.size() == 16 ? QVariant::fromValue(QUuid::fromRfc4122(bytes)) : QVariant();
    }
    case AttributeType::textList: {
        QStringList list;
        for (const QJsonValue element : QJsonDocument::fromJson(stored.toString().toUtf8()).array()) {
            if (element.isString())
                list.append(element.toString());
        }
        return list;
    }
    }
    return {};
}

} // namespace OrvoKeyboard::StoredValue
