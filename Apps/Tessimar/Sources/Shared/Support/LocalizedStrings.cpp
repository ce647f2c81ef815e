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
