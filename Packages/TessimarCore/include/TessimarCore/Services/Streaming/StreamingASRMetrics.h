#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace TessimarCore {

// Timings (seconds) and byte counts of one streaming session.
struct StreamingASRMetrics {
    std::optional<QString> sessionId;
    std::optional<double> connectionDuration;    // connection start to session ready
    std::optional<double> firstPartialDuration;  // connection start to the first partial
    std::optional<double> commitToFinalDuration; // audio commit to the final transcript
    std::optional<double> finalToRefineDuration; // final transcript to the server refinement
    qint64 chunkCount = 0;                       // audio messages that carried PCM
    qint64 totalPCMBytes = 0;
    qint64 totalEncodedOggBytes = 0;
    qint64 totalWireBytes = 0; // audio messages and the commit as written to the socket
    bool binaryAudio = false;
    bool connectionDead = false;

    friend bool operator==(const StreamingASRMetrics&, const StreamingASRMetrics&) = default;
};

} // namespace TessimarCore
