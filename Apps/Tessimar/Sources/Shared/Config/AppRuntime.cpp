#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppRuntime.h>

#include <QString>
#include <QtGlobal>

namespace OrvoKeyboard::AppRuntime {

bool isPreview() {
    if (qgetenv("ORVO_RUNNING_FOR_PREVIEWS") == "1")
        return true;
    const auto& identifier = CommonKit::BundleInfo::main().identifier;
    return identifier && identifier->endsWith(QLatin1String(".preview"));
}

Mode mode() {
    if (isPreview())
        return Mode::preview;
    if (qEnvironmentVariableIsSet("ORVO_UNIT_TEST"))
        return Mode::unitTest;
    return Mode::live;
}

} // namespace OrvoKeyboard::AppRuntime
