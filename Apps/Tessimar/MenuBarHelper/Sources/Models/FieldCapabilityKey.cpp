#include "FieldCapabilityKey.h"

#include <Shared/Support/JsonFields.h>

#include <QCryptographicHash>
#include <QHashFunctions>

namespace OrvoKeyboardHelper {

namespace {

size_t hashOptional(const std::optional<QString>& value, size_t seed) {
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}

} // namespace

std::optional<QString> FieldCapabilityKey::signature(const std::optional<QString>& domClasses) {
    if (!domClasses || domClasses->isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(domClasses->toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}

QJsonObject FieldCapabilityKey::toJson() const {
    QJsonObject object{{QStringLiteral("bundleId"), bundleId}};
    if (elementRole)
        object.insert(QStringLiteral("elementRole"), *elementRole);
    if (domSignature)
        object.insert(QStringLiteral("domSignature"), *domSignature);
    return object;
}

FieldCapabilityKey FieldCapabilityKey::fromJson(const QJsonObject& object) {
    using namespace OrvoKeyboard::JsonFields;
    return {requiredString(object, QStringLiteral("bundleId")),
            optionalString(object, QStringLiteral("elementRole")),
            optionalString(object, QStringLiteral("domSignature"))};
}

size_t qHash(const FieldCapabilityKey& key, size_t seed) {
    return hashOptional(key.domSignature, hashOptional(key.elementRole, qHash(key.bundleId, seed)));
}

} // namespace OrvoKeyboardHelper
