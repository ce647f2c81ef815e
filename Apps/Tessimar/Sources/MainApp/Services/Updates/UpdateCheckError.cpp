#include <MainApp/Services/Updates/UpdateCheckError.h>

namespace OrvoKeyboard {

QString UpdateCheckError::errorDescription() const {
    switch (m_code) {
    case Code::unreachable:
    case Code::timedOut:
        return QStringLiteral("The update server could not be reached. Check the connection and try again.");
    case Code::badStatus:
    case Code::malformedFeed:
        return QStringLiteral(
            "The update server gave an answer that could not be read. Please try again later.");
    }
    return {};
}

QString UpdateCheckError::technicalDescription() const {
    static const char* const names[] = {"unreachable", "badStatus", "timedOut", "malformedFeed"};
    return QStringLiteral("%1: %2").arg(QLatin1String(names[int(m_code)]), m_detail);
}

} // namespace OrvoKeyboard
