#pragma once

#include <TessimarCore/Models/ASRProviderOption.h>

#include <QString>

namespace TessimarCore {

// Whether refinement is skipped: it never is.
class RefineToggle {
public:
    RefineToggle() = delete;

    // Reserved: declared, never read or written.
    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.RefineEnabled");

    static constexpr bool shouldSkip = false;
    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults() {
        return ASRProviderOption::sharedUserDefaults();
    }
};

} // namespace TessimarCore
