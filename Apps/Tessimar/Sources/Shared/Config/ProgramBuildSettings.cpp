#include <Shared/Config/ProgramBuildSettings.h>

namespace OrvoKeyboard {

ProgramBuildSettings ProgramBuildSettings::configured() {
    return {QStringLiteral(ORVO_APP_VARIANT), QStringLiteral(ORVO_DISTRIBUTION_CHANNEL),
            QStringLiteral(ORVO_PRODUCT_ANALYTICS_KEY), QStringLiteral(ORVO_PRODUCT_ANALYTICS_HOST),
            QStringLiteral(ORVO_CRASH_REPORT_ADDRESS)};
}

} // namespace OrvoKeyboard
