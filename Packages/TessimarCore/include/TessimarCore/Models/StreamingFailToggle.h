#pragma once

#include <TessimarCore/Models/ASRProviderOption.h>

#include <QString>

#include <optional>
#include <utility>

namespace TessimarCore {

// The forced streaming failure of diagnostics builds: never forced here.
class StreamingFailToggle {
public:
    StreamingFailToggle() = delete;

    // Reserved: declared, never read or written.
    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.ForceStreamingFail");

    static constexpr bool shouldFail = false;
    // The error code and message a forced failure reports.
    static std::optional<std::pair<QString, QString>> simulatedStreamingError() { return std::nullopt; }
    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults() {
        return ASRProviderOption::sharedUserDefaults();
    }
};

} // namespace TessimarCore
