// The duration readers of recording files: the Ogg page reader (no decoding), the WAV chunk reader and
// the MPEG-4 index reader.
#include "FuzzInput.h"

#include <TessimarCore/Services/History/RecordingHistoryManager.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<qint64> duration =
        TessimarCore::RecordingHistoryManager::audioDurationMS(FuzzInput::bytes(data, size));
    FuzzInput::check(!duration || *duration > 0, "duration positive");
    return 0;
}
