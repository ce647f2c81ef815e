#include <Shared/Support/LocalizedStrings.h>

#include <QHash>

namespace OrvoKeyboard {
namespace {

const QHash<QString, QString>& englishTexts() {
    static const QHash<QString, QString> texts{
        {QStringLiteral("error.noSpeechDetected"), QStringLiteral("No speech detected.")},
        {QStringLiteral("error.recordingFileNotFound"),
         QStringLiteral("The recording file could not be found.")},
        {QStringLiteral("error.historyRetryUnavailable"),
         QStringLiteral("This dictation cannot be produced again.")},
        {QStringLiteral("error.networkTimeout"), QStringLiteral("The network timed out. Please try again.")},
        {QStringLiteral("error.networkUnavailable"), QStringLiteral("No network connection.")},
        {QStringLiteral("error.networkUnstable"),
         QStringLiteral("The network connection is unstable. Please try again.")},
        {QStringLiteral("error.refineTimeout"),
         QStringLiteral("Processing took too long. Please try again.")},
        {QStringLiteral("error.refineEmpty"), QStringLiteral("The refined text came back empty.")},
        {QStringLiteral("error.refineFailed"), QStringLiteral("The text could not be refined.")},
        {QStringLiteral("error.recordingCancelled"), QStringLiteral("Recording cancelled.")},
        {QStringLiteral("error.processingCancelled"), QStringLiteral("Processing cancelled.")},
        {QStringLiteral("error.processingCancelledNoRetry"),
         QStringLiteral("Processing cancelled. Nothing was kept to retry.")},
        {QStringLiteral("error.audioRouteChangeRetry"),
         QStringLiteral("The audio device changed. Please try again.")},
        {QStringLiteral("error.microphoneNotAuthorized"),
         QStringLiteral("Microphone access is not allowed. Allow it in the system settings.")},
        {QStringLiteral("error.noAudioInput"), QStringLiteral("No microphone was found.")},
        {QStringLiteral("error.clamshellNoAudioInput"),
         QStringLiteral("No microphone is available while the lid is closed.")},
        {QStringLiteral("error.notAuthenticated"), QStringLiteral("Please sign in to continue.")},
        {QStringLiteral("error.popup.description"),
         QStringLiteral("Something went wrong. Please try again.")},
        {QStringLiteral("update.required.title"), QStringLiteral("Update required")},
        {QStringLiteral("update.required.message"),
         QStringLiteral("This version is no longer supported. Please install the latest version.")},
        {QStringLiteral("common.update"), QStringLiteral("Update")},
        // Status menu and popover.
        {QStringLiteral("app.name"), QStringLiteral("OrvoKeyboard")},
        {QStringLiteral("statusMenu.open %@"), QStringLiteral("Open %@")},
        {QStringLiteral("sidebar.dashboard"), QStringLiteral("Dashboard")},
        {QStringLiteral("sidebar.history"), QStringLiteral("History")},
        {QStringLiteral("sidebar.dictionary"), QStringLiteral("Dictionary")},
        {QStringLiteral("sidebar.settings"), QStringLiteral("Settings")},
        {QStringLiteral("statusMenu.checkUpdates"), QStringLiteral("Check for Updates")},
        {QStringLiteral("statusMenu.checkingUpdates"), QStringLiteral("Checking for Updates")},
        {QStringLiteral("statusMenu.updateAvailable %@"), QStringLiteral("Update to %@")},
        {QStringLiteral("common.quit"), QStringLiteral("Quit")},
        {QStringLiteral("common.cancel"), QStringLiteral("Cancel")},
        {QStringLiteral("common.ok"), QStringLiteral("OK")},
        {QStringLiteral("popover.quit.alert.title"), QStringLiteral("Quit OrvoKeyboard?")},
        {QStringLiteral("popover.quit.alert.message"),
         QStringLiteral("Dictation stops until you open OrvoKeyboard again.")},
        {QStringLiteral("popover.lastTranscription"), QStringLiteral("LAST TRANSCRIPTION")},
        {QStringLiteral("popover.justNow"), QStringLiteral("Just now")},
        {QStringLiteral("action.copy"), QStringLiteral("Copy")},
        {QStringLiteral("action.copied"), QStringLiteral("Copied")},
        {QStringLiteral("popover.noTranscription"), QStringLiteral("No transcriptions yet")},
        {QStringLiteral("popover.startRecordingHint"),
         QStringLiteral("Hold Right Ctrl and speak to dictate into any text field.")},
        {QStringLiteral("popover.openDashboard"), QStringLiteral("Open Dashboard")},
        {QStringLiteral("popover.openMainWindow"), QStringLiteral("Open OrvoKeyboard")},
        {QStringLiteral("popover.audioRecovery.restore"), QStringLiteral("Restore system audio")},
        {QStringLiteral("popover.audioRecovery.review"), QStringLiteral("Review system audio")},
        {QStringLiteral("popover.audioRecovery.restart"), QStringLiteral("Restart audio")},
        {QStringLiteral("popover.audioRecovery.alert.title"),
         QStringLiteral("System audio may still be muted")},
        {QStringLiteral("popover.audioRecovery.alert.message"),
         QStringLiteral("A recording was interrupted and the output it muted could not be restored safely. "
                        "Check the sound settings, or reset what was kept about it.")},
        {QStringLiteral("popover.audioRecovery.capacity.message"),
         QStringLiteral(
             "Too many interrupted recordings are waiting to restore their output. Check the sound "
             "settings.")},
        {QStringLiteral("popover.audioRecovery.alert.openSettings"), QStringLiteral("Open Sound Settings")},
        {QStringLiteral("popover.audioRecovery.alert.reset"), QStringLiteral("Reset")},
        {QStringLiteral("time.relative.minutes"), QStringLiteral("%1 min. ago")},
        {QStringLiteral("time.relative.hours"), QStringLiteral("%1 hr. ago")},
        {QStringLiteral("time.relative.day"), QStringLiteral("1 day ago")},
        {QStringLiteral("time.relative.days"), QStringLiteral("%1 days ago")},
        {QStringLiteral("time.relative.weeks"), QStringLiteral("%1 wk. ago")},
        {QStringLiteral("time.relative.months"), QStringLiteral("%1 mo. ago")},
        {QStringLiteral("time.relative.years"), QStringLiteral("%1 yr. ago")},
        {QStringLiteral("overlay.processingHint"), QStringLiteral("Still processing the last dictation")},
        {QStringLiteral("sync.error.rateLimited"),
         QStringLiteral("Sync is paused for a while; the service asked us to slow down.")},
        {QStringLiteral("sync.error.timeout"), QStringLiteral("Sync timed out. It will try again.")},
        {QStringLiteral("sync.error.offline"), QStringLiteral("Sync needs a network connection.")},
        {QStringLiteral("sync.error.network"), QStringLiteral("Sync could not reach the service.")},
        {QStringLiteral("sync.error.notAuthenticated"), QStringLiteral("Sign in to sync your dictionary.")},
        {QStringLiteral("sync.error.payloadTooLarge"),
         QStringLiteral("Your dictionary is too large to sync.")},
        {QStringLiteral("sync.error.serviceUnavailable"),
         QStringLiteral("The sync service is unavailable right now.")},
    };
    return texts;
}

} // namespace

std::optional<QString> LocalizedStrings::text(const QString& key) {
    if (key.isEmpty())
        return std::nullopt;
    const QByteArray id = key.toUtf8();
    const QString translated = qtTrId(id.constData());
    if (translated != key)
        return translated;
    const auto english = englishTexts().constFind(key);
    if (english == englishTexts().constEnd())
        return std::nullopt;
    return *english;
}

QString LocalizedStrings::localized(const QString& key) {
    return text(key).value_or(key);
}

} // namespace OrvoKeyboard
