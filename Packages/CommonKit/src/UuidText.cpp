#include <CommonKit/UuidText.h>

namespace CommonKit {

QString uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace CommonKit
