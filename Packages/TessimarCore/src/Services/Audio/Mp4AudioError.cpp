#include "Mp4AudioError.h"

namespace TessimarCore {

QString Mp4AudioError::technicalDescription() const {
    static const char* const names[] = {"unreadable", "decodingFailed", "tooLong", "encodingFailed"};
    return QLatin1String(names[int(m_code)]) + QStringLiteral(": ") + m_message;
}

} // namespace TessimarCore
