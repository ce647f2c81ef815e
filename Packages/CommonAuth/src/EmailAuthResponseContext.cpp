#include <CommonAuth/EmailAuthResponseContext.h>

#include <QUuid>

namespace CommonAuth {

EmailAuthResponseContext::EmailAuthResponseContext(int status,
                                                   const std::optional<QByteArray>& requestIdHeader) {
    if (status >= 100 && status <= 599)
        httpStatus = status;
    if (!requestIdHeader || requestIdHeader->size() != 36)
        return;
    const QUuid uuid = QUuid::fromString(QString::fromLatin1(*requestIdHeader));
    const QByteArray bytes = uuid.toRfc4122();
    const bool version4 = (quint8(bytes[6]) >> 4) == 4;
    const bool rfc4122Variant = (quint8(bytes[8]) & 0xC0) == 0x80;
    if (!uuid.isNull() && version4 && rfc4122Variant)
        requestID = uuid.toString(QUuid::WithoutBraces).toLower();
}

} // namespace CommonAuth
