#include <Services/HistoryRetryMode.h>

namespace OrvoKeyboardHelper {

HistoryRetryMode historyRetryModeFromNotificationValue(const QVariant& value) {
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("fromAudio")
               ? HistoryRetryMode::fromAudio
               : HistoryRetryMode::automatic;
}

QString rawValue(HistoryRetryMode mode) {
    return mode == HistoryRetryMode::fromAudio ? QStringLiteral("fromAudio") : QStringLiteral("automatic");
}

} // namespace OrvoKeyboardHelper
