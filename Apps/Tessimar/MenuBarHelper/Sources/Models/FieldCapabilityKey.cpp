#include "FieldCapabilityKey.h"

#include <QCryptographicHash>

namespace OrvoKeyboardHelper {

std::optional<QString> FieldCapabilityKey::signature(const std::optional<QString>& domClasses) {
    if (!domClasses || domClasses->isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(domClasses->toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}

} // namespace OrvoKeyboardHelper
