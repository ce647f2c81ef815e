#include <Shared/InterProcess/UserInfoValue.h>

namespace OrvoKeyboard::UserInfoValue {

std::optional<qint64> integer(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<QString> text(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QStringList texts(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList found;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return {};
        found.append(element.toString());
    }
    return found;
}

} // namespace OrvoKeyboard::UserInfoValue
