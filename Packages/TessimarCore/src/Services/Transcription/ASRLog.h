#pragma once

#include <CommonKit/LogKit.h>

#include <QString>

namespace TessimarCore {

// The log category of the transcription service's lines.
inline const CommonKit::LogCategory& asrLogCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("ASR")};
    return category;
}

} // namespace TessimarCore
