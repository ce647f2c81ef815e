#include <CommonKit/Timeout.h>

#include <QCoreApplication>

namespace CommonKit {

QString TimeoutError::errorDescription() const {
    return QCoreApplication::translate("CommonKit", "The operation timed out.");
}

QString TimeoutError::technicalDescription() const {
    return QStringLiteral("timed_out after_ms=%1").arg(m_after.count());
}

} // namespace CommonKit
