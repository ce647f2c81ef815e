#pragma once

#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/StreamingRefineResult.h>

#include <QStringList>

#include <optional>

namespace TessimarCore {

// What the streaming client holds when the stop path reads it.
struct StreamingASRCompletionSnapshot {
    QStringList finalSegments;
    std::optional<StreamingRefineResult> refineResult;
    bool receivedFinished = false;
    // The error that ends the attempt without a transcript (a rejected dictionary echo).
    std::optional<StreamingASRError> terminalError;
};

} // namespace TessimarCore
