#include <CommonKit/Base64.h>

namespace CommonKit {

std::optional<QByteArray> strictBase64Decode(const QString& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (const QChar character : text) {
        if (character.unicode() > 0x7f)
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace CommonKit
