#pragma once

#include <AnalyticsKit/CrashEvent.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace AnalyticsKit {

// The report file format (protobuf, see proto/CrashReport.proto): reports the client keeps and sends, and
// the raw reports the crash handler writes while the program dies.
namespace CrashReportFile {

// File name endings: a report ready to send, and one the crash handler wrote that still has to pass the
// before-send hook.
inline constexpr char reportSuffix[] = ".report";
inline constexpr char crashSuffix[] = ".crash";

QByteArray encode(const CrashEvent& event);
// Nothing when the bytes are not a report. A crash handler's report comes back as a fatal event whose
// exception and crashed thread carry the signal and its stack.
std::optional<CrashEvent> decode(const QByteArray& bytes);
std::optional<CrashEvent> read(const QString& path);

} // namespace CrashReportFile
} // namespace AnalyticsKit
