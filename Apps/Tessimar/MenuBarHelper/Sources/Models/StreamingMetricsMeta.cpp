#include <Shared/Models/ProcessingMeta.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>

#include <Models/StreamingMetricsMeta.h>

namespace OrvoKeyboardHelper::StreamingMetricsMeta {

void fill(OrvoKeyboard::ProcessingMeta& meta, const TessimarCore::StreamingASRMetrics& metrics) {
    meta.streamingSessionId = metrics.sessionId;
    meta.streamingConnectionDuration = metrics.connectionDuration;
    meta.streamingFirstPartialDuration = metrics.firstPartialDuration;
    meta.streamingCommitToFinalDuration = metrics.commitToFinalDuration;
    meta.streamingChunkCount = metrics.chunkCount;
    meta.streamingPCMBytes = metrics.totalPCMBytes;
    meta.streamingEncodedOggBytes = metrics.totalEncodedOggBytes;
    meta.streamingWireBytes = metrics.totalWireBytes;
    meta.streamingBinaryAudio = metrics.binaryAudio;
    meta.streamingConnectionDead = metrics.connectionDead;
}

} // namespace OrvoKeyboardHelper::StreamingMetricsMeta
