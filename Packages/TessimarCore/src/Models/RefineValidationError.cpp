#include <TessimarCore/Models/RefineValidationError.h>

namespace TessimarCore {

QString RefineValidationReason::rawValue() const {
    switch (m_value) {
    case accepted:
        return QStringLiteral("accepted");
    case emptyRefine:
        return QStringLiteral("empty_refine");
    case tooLong:
        break;
    }
    return QStringLiteral("too_long");
}

QString RefineValidationError::errorDescription() const {
    return QStringLiteral("Refinement rejected: ") + m_reason.rawValue();
}

} // namespace TessimarCore
