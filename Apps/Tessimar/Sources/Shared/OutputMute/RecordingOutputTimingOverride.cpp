#include "RecordingOutputTimingOverride.h"

#include <CommonKit/LogKit.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace OrvoKeyboardHelper {

#ifdef ORVO_RELEASE_BUILD

RecordingOutputTiming RecordingOutputTimingOverride::applied(RecordingOutputTiming timing,
                                                             const QProcessEnvironment&) {
    return timing;
}

#else

namespace {

const CommonKit::LogCategory timingOverrideLog{QStringLiteral("RecordingOutput")};

constexpr double longestOverriddenDeadline = 600000;

} // namespace

RecordingOutputTiming RecordingOutputTimingOverride::applied(RecordingOutputTiming timing,
                                                             const QProcessEnvironment& environment) {
    if (!environment.contains(environmentVariable))
        return timing;
    const QJsonDocument document = QJsonDocument::fromJson(environment.value(environmentVariable).toUtf8());
    if (!document.isObject()) {
        CommonKit::logWarning(QStringLiteral("Ignored output mute deadlines that are not a JSON object"),
                              timingOverrideLog);
        return timing;
    }
    const QJsonObject deadlines = document.object();
    for (auto entry = deadlines.begin(); entry != deadlines.end(); ++entry) {
        RecordingOutputTiming::Duration* field = nullptr;
        if (entry.key() == QLatin1String("initialProtectionDeadline"))
            field = &timing.initialProtectionDeadline;
        else if (entry.key() == QLatin1String("postStartProtectionDeadline"))
            field = &timing.postStartProtectionDeadline;
        else if (entry.key() == QLatin1String("muteCallbackDeadline"))
            field = &timing.muteCallbackDeadline;
        const double milliseconds = entry.value().toDouble(-1);
        if (!field || milliseconds < 1 || milliseconds > longestOverriddenDeadline ||
            milliseconds != std::floor(milliseconds)) {
            CommonKit::logWarning(QStringLiteral("Ignored output mute deadline override for ") + entry.key(),
                                  timingOverrideLog);
            continue;
        }
        *field = RecordingOutputTiming::Duration(qint64(milliseconds));
    }
    return timing;
}

#endif

} // namespace OrvoKeyboardHelper
