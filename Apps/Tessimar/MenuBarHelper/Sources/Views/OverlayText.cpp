#include "OverlayText.h"

#include <QHash>

namespace OrvoKeyboardHelper::OverlayText {

namespace {

const QHash<QString, QString>& englishTexts() {
    static const QHash<QString, QString> texts = {
        {QStringLiteral("hint.handsFree.inline %@"), QStringLiteral("Press %@ for hands-free")},
        {QStringLiteral("hint.translationMode.title %@"), QStringLiteral("Translating to %@")},
        {QStringLiteral("overlay.editingSelection"), QStringLiteral("Editing selection")},
        {QStringLiteral("overlay.thinking"), QStringLiteral("Thinking")},
        {QStringLiteral("overlay.retrying"), QStringLiteral("Retrying")},
        {QStringLiteral("overlay.recoverableInput.title"), QStringLiteral("Your recording was kept")},
        {QStringLiteral("overlay.recoverableInput.retryDescription"),
         QStringLiteral("Retry to process what you said once more.")},
        {QStringLiteral("overlay.clipboard.title"), QStringLiteral("Couldn't insert the text")},
        {QStringLiteral("overlay.clipboard.autoCopied"), QStringLiteral("Copied to the clipboard")},
        {QStringLiteral("overlay.clipboard.copy"), QStringLiteral("Copy")},
        {QStringLiteral("overlay.clipboard.copied"), QStringLiteral("Copied")},
        {QStringLiteral("overlay.voiceEditResult.title"), QStringLiteral("Edited text")},
        {QStringLiteral("overlay.voiceEditResult.subtitle"),
         QStringLiteral("It could not be put back into the field.")},
        {QStringLiteral("overlay.timeLimitApproaching"), QStringLiteral("One minute of recording left")},
        {QStringLiteral("overlay.timeLimitReached"), QStringLiteral("Recording time limit reached")},
        {QStringLiteral("error.popup.title"), QStringLiteral("Something went wrong")},
        {QStringLiteral("error.popup.description"), QStringLiteral("The dictation could not be finished.")},
        {QStringLiteral("error.popup.retry"), QStringLiteral("Retry")},
        {QStringLiteral("keyboard.orvoEcho.recordAgain"), QStringLiteral("Record again")},
        {QStringLiteral("common.dismiss"), QStringLiteral("Dismiss")},
        {QStringLiteral("common.cancel"), QStringLiteral("Cancel")},
        {QStringLiteral("error.noSpeechDetected"), QStringLiteral("No speech detected.")},
        {QStringLiteral("error.networkTimeout"), QStringLiteral("The network timed out. Please try again.")},
        {QStringLiteral("error.refineTimeout"),
         QStringLiteral("Processing took too long. Please try again.")},
        {QStringLiteral("error.processingCancelled"), QStringLiteral("Processing cancelled.")},
        {QStringLiteral("error.recordingCancelled"), QStringLiteral("Recording cancelled.")},
        {QStringLiteral("error.microphoneNotAuthorized"), QStringLiteral("The microphone cannot be used.")},
        {QStringLiteral("error.noAudioInput"), QStringLiteral("No microphone was found.")},
        {QStringLiteral("error.clamshellNoAudioInput"),
         QStringLiteral("No microphone is available while the lid is closed.")},
        {QStringLiteral("error.notAuthenticated"), QStringLiteral("Please sign in again.")},
        {QStringLiteral("recordingContextNotice.bluetoothAvoided %@"),
         QStringLiteral("Using %@ instead of the Bluetooth microphone")},
        {QStringLiteral("recordingContextNotice.missingNamed %@ %@"),
         QStringLiteral("%@ is missing, using %@")},
        {QStringLiteral("recordingContextNotice.missingGeneric %@"),
         QStringLiteral("Your microphone is missing, using %@")},
        {QStringLiteral("recordingContextNotice.missingGenericDevice"),
         QStringLiteral("Your microphone is missing, using another one")},
        {QStringLiteral("recordingContextNotice.clamshell %@"), QStringLiteral("Lid closed, using %@")},
        {QStringLiteral("recordingContextNotice.bluetoothAccepted %@"), QStringLiteral("Using %@")},
        {QStringLiteral("recordingContextNotice.using %@"), QStringLiteral("Using %@")},
        {QStringLiteral("recordingContextNotice.genericBuiltIn"),
         QStringLiteral("Using the built-in microphone")},
        {QStringLiteral("recordingContextNotice.genericBluetooth"),
         QStringLiteral("Using a Bluetooth microphone")},
        {QStringLiteral("recordingContextNotice.genericExternal"),
         QStringLiteral("Using an external microphone")},
        {QStringLiteral("recordingContextNotice.genericUnknown"), QStringLiteral("Using another microphone")},
    };
    return texts;
}

} // namespace

QString localized(const QString& key) {
    const QByteArray id = key.toUtf8();
    const QString translated = qtTrId(id.constData());
    if (translated != key)
        return translated;
    return englishTexts().value(key, key);
}

QString localized(const QString& key, const QStringList& arguments) {
    QString text = localized(key);
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

} // namespace OrvoKeyboardHelper::OverlayText
