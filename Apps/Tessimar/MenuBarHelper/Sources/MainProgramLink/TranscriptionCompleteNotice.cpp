#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <MainProgramLink/TranscriptionCompleteNotice.h>

namespace OrvoKeyboardHelper::TranscriptionCompleteNotice {

QVariantMap userInfo(const QUuid& recordID) {
    return {{QStringLiteral("recordID"), CommonKit::uuidText(recordID)}};
}

void post(OrvoKeyboard::InterProcessChannel& channel, const QUuid& recordID) {
    channel.post(OrvoKeyboard::AppConfig::transcriptionCompleteNotification(), std::nullopt,
                 userInfo(recordID));
}

} // namespace OrvoKeyboardHelper::TranscriptionCompleteNotice
