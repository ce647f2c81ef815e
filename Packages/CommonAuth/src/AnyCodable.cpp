#include <CommonAuth/AnyCodable.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <utility>

namespace CommonAuth {
namespace {

QVariant nullMarker() {
    return QVariant::fromValue(nullptr);
}

QVariant read(const QJsonValue& json) {
    switch (json.type()) {
    case QJsonValue::Double: {
        const double number = json.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9.223372036854775808e18 &&
            number < 9.223372036854775808e18)
            return QVariant::fromValue(qint64(number));
        return QVariant::fromValue(number);
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Array: {
        QVariantList list;
        for (const auto& element : json.toArray())
            list.append(read(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = json.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            map.insert(it.key(), read(it.value()));
        return map;
    }
    default:
        return nullMarker();
    }
}

QString typeNameWithoutModule(const QVariant& value) {
    QString name = QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "unknown");
    const qsizetype separator = name.lastIndexOf(QStringLiteral("::"));
    return separator >= 0 ? name.mid(separator + 2) : name;
}

QJsonValue write(const QVariant& value, const QString& path) {
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Int:
        return QJsonValue(value.toInt());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::QVariantList: {
        QJsonArray array;
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            array.append(write(list.at(i), path + QStringLiteral("[%1]").arg(i)));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), write(it.value(), path + QLatin1Char('.') + it.key()));
        return object;
    }
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    default:
        throw AnyCodable::EncodingError(path, QStringLiteral("Cannot encode value of type ") +
                                                  typeNameWithoutModule(value));
    }
}

} // namespace

AnyCodable::EncodingError::EncodingError(QString codingPath, QString description)
    : m_codingPath(std::move(codingPath))
    , m_description(std::move(description)) {}

AnyCodable::AnyCodable()
    : m_value(nullMarker()) {}

AnyCodable::AnyCodable(QVariant value)
    : m_value(std::move(value)) {}

bool AnyCodable::isNull() const {
    return m_value.metaType().id() == QMetaType::Nullptr;
}

AnyCodable AnyCodable::fromJson(const QJsonValue& json) {
    return AnyCodable(read(json));
}

QJsonValue AnyCodable::toJson(const QString& codingPath) const {
    return write(m_value, codingPath);
}

} // namespace CommonAuth
