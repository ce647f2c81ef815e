#pragma once

#include <CommonKit/LogCategory.h>

#include <QString>

#include <chrono>

namespace TessimarCore {

// The recorder's log category and how its lines measure and print times; its capture backend logs in
// the same category.
inline const CommonKit::LogCategory& audioRecorderLog() {
    static const CommonKit::LogCategory value{QStringLiteral("AudioRecorder")};
    return value;
}

inline QString msText(double seconds) {
    return QString::asprintf("%.1f", seconds * 1000.0);
}

inline double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace TessimarCore
