// The crash report files the client keeps and the crash handler writes.
#include "FuzzInput.h"

#include <AnalyticsKit/CrashReportFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace AnalyticsKit;
    const std::optional<CrashEvent> event = CrashReportFile::decode(FuzzInput::bytes(data, size));
    if (!event)
        return 0;
    // A report that reads is written again as one that reads to the same event.
    FuzzInput::check(CrashReportFile::decode(CrashReportFile::encode(*event)) == event, "report round trip");
    return 0;
}
