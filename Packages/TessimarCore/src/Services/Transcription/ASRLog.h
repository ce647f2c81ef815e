#pragma once

#include <CommonKit/LogKit.h>

#include <QString>

namespace TessimarCore {

// The log category of the transcription service's lines.
inline const CommonKit::LogCategory& asrLogCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("ASR")};
    return category;
}

// The model fields of the streaming lines: the protocol spoken, and that no model is forced on the server.
inline QString streamingModelLogFields(int protocolVersion) {
    return QStringLiteral("protocol_version=%1 explicitModelOverride=false").arg(protocolVersion);
}

} // namespace TessimarCore
