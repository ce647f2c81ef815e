#include <TessimarCore/Errors/ErrorCategory.h>

namespace TessimarCore {

const std::array<ErrorCategory, 8>& ErrorCategory::allCases() {
    static const std::array<ErrorCategory, 8> cases{auth,       permission, network,   noSpeech,
                                                    audioInput, server,     cancelled, unknown};
    return cases;
}

std::optional<ErrorCategory> ErrorCategory::fromRawValue(const QString& rawValue) {
    for (const ErrorCategory category : allCases()) {
        if (category.rawValue() == rawValue)
            return category;
    }
    return std::nullopt;
}

QString ErrorCategory::rawValue() const {
    switch (m_value) {
    case auth:
        return QStringLiteral("auth");
    case permission:
        return QStringLiteral("permission");
    case network:
        return QStringLiteral("network");
    case noSpeech:
        return QStringLiteral("noSpeech");
    case audioInput:
        return QStringLiteral("audioInput");
    case server:
        return QStringLiteral("server");
    case cancelled:
        return QStringLiteral("cancelled");
    case unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace TessimarCore
