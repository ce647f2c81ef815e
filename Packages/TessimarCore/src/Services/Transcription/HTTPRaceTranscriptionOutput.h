#pragma once

#include "HTTPRaceTranscriptionMetadata.h"

#include <QString>

namespace TessimarCore {

// A transcript the stop's HTTP fallback produced, with what came with it.
struct HTTPRaceTranscriptionOutput {
    QString text;
    HTTPRaceTranscriptionMetadata metadata;
};

} // namespace TessimarCore
