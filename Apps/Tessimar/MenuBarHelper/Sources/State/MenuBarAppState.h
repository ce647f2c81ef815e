#pragma once

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/TranslationLanguage.h>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace TessimarCore {
class AudioCaptureStopReceipt;
}

namespace OrvoKeyboardHelper {

// The helper's one dictation session. So far it holds the session's stateless rules; the state machine,
// its collaborators and the observable state follow.
class MenuBarAppState {
public:
    // The capture reach the user chose in the shared settings; `metadata` when unset or unknown.
    static OrvoKeyboard::AppConfig::ContextLevel configuredContextLevel();
    // The translation target the user chose; the smart default when unset, unknown or automatic.
    static TessimarCore::TranslationLanguage targetTranslationLanguage();
    // The extension a stored recording's type names: "audio/ogg" gives "ogg"; the default extension when
    // the type is missing.
    static QString normalizedAudioFileType(const std::optional<QString>& type);
    // Warns when a duration had to be corrected by more than a millisecond.
    static void logDurationSanitization(double raw, double sanitized, const QString& source);

    // Whether the capture stop `receipt` stands for completes within `timeout`, checked every 25 ms on the
    // monotonic clock.
    static QCoro::Task<bool>
    waitForCaptureStop(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                       std::chrono::milliseconds timeout);
};

} // namespace OrvoKeyboardHelper
