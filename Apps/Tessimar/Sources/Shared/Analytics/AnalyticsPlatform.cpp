#include <Shared/Analytics/AnalyticsCapturePurpose.h>
#include <Shared/Analytics/AnalyticsPlatform.h>

namespace OrvoKeyboard {

QString rawValue(AnalyticsPlatform platform) {
    switch (platform) {
    case AnalyticsPlatform::ios:
        return QStringLiteral("ios");
    case AnalyticsPlatform::iosKeyboard:
        return QStringLiteral("ios_keyboard");
    case AnalyticsPlatform::macos:
        return QStringLiteral("macos");
    }
    return QStringLiteral("macos");
}

QString rawValue(AnalyticsCapturePurpose purpose) {
    return purpose == AnalyticsCapturePurpose::dictation ? QStringLiteral("dictation")
                                                         : QStringLiteral("orvo_echo");
}

} // namespace OrvoKeyboard
