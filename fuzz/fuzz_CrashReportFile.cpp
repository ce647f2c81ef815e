// The crash report files the client keeps and the crash handler writes.
#include "FuzzInput.h"

#include <AnalyticsKit/CrashReportFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace AnalyticsKit;
    const std::optional<CrashEvent> event = CrashReportFile::decode(FuzzInput::bytes(data, size));
    if (!event)
        return 0;
    // A report that reads is written again as one that reads to the same event. The bytes are compared, as
    // an extra may hold a NaN, which equals nothing.
    const QByteArray written = CrashReportFile::encode(*event);
    const std::optional<CrashEvent> again = CrashReportFile::decode(written);
    FuzzInput::check(again && CrashReportFile::encode(*again) == written, "report round trip");
    return 0;
}
