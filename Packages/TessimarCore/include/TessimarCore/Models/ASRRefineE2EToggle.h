#pragma once

#include <TessimarCore/Models/ASRProviderOption.h>

#include <QString>

namespace TessimarCore {

// Whether the combined recognise-and-refine request is used: it is.
class ASRRefineE2EToggle {
public:
    ASRRefineE2EToggle() = delete;

    // Reserved: declared, never read or written.
    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.ASRRefineEndToEnd");

    static constexpr bool isEnabled = true;
    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults() {
        return ASRProviderOption::sharedUserDefaults();
    }
};

} // namespace TessimarCore
