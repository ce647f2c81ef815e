#pragma once

#include <TessimarCore/Models/ASRProviderOption.h>

#include <QString>

namespace TessimarCore {

// Whether streaming sessions speak protocol version 2: they do.
class StreamingASRV2Toggle {
public:
    StreamingASRV2Toggle() = delete;

    // Reserved: declared, never read or written.
    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.StreamingASRV2");

    static constexpr bool isEnabled = true;
    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults() {
        return ASRProviderOption::sharedUserDefaults();
    }
};

} // namespace TessimarCore
