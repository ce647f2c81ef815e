#include <TessimarCore/Protocols/TranscriptionState.h>

namespace TessimarCore {

QString TranscriptionState::statusText() const {
    switch (m_kind) {
    case Kind::completed:
        return QStringLiteral("Done");
    case Kind::failed:
        return QStringLiteral("Failed");
    case Kind::idle:
        return QStringLiteral("Ready");
    case Kind::requestingPermission:
        return QStringLiteral("Requesting permission...");
    case Kind::ready:
        return QStringLiteral("Tap to speak");
    case Kind::recording:
        return QStringLiteral("Listening...");
    case Kind::processing:
        break;
    }
    return QStringLiteral("Processing...");
}

} // namespace TessimarCore
