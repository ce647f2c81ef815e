#pragma once

#include <CommonKit/CancellationToken.h>
#include <Shared/Models/TranscriptionRecord.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

class QNetworkAccessManager;

namespace CommonAuth {
class AuthClient;
class RegionDetectionClient;
} // namespace CommonAuth
namespace TessimarCore {
class RecordingHistoryManager;
}

namespace OrvoKeyboard {

// Sends the user's feedback about one history record: the text, the record's diagnostics, its transcript
// and its recording when asked (uploaded to temporary storage first and attached by reference). The
// submission belongs to the account signed in when it starts: every step that may take time is followed by
// a check that the platform credential is still that one, and both clients take their token from a provider
// that refuses any other. Once the feedback service accepted the request, the submission has succeeded,
// whatever the credential does afterwards. Nothing is stored or retried here. Main thread.
class HistoryFeedbackSubmission {
public:
    HistoryFeedbackSubmission() = delete;

    static constexpr qint64 maximumAudioBytes = 20'971'520;

    struct Audio {
        QByteArray data;
        QString mimeType;
        // "recording." and the file's extension in lower case.
        QString filename;
    };

    // What a submission talks to; standard(): the program's shared clients and recordings folder, its
    // variant and version.
    struct Services {
        CommonAuth::AuthClient* authClient = nullptr;
        CommonAuth::RegionDetectionClient* regionClient = nullptr;
        QNetworkAccessManager* session = nullptr;
        const TessimarCore::RecordingHistoryManager* recordings = nullptr;
        // "alpha" sends the developer's extra data, anything else the production data.
        QString variant;
        std::optional<QString> appVersion;

        static Services standard();
    };

    // The record's recording file when it can be attached: a plain file name (no folder part, not "." or
    // "..") that exists in the recordings folder or the legacy one.
    static std::optional<QString> audioURL(const TranscriptionRecord& record,
                                           const TessimarCore::RecordingHistoryManager& recordings);

    // Returns once the feedback service accepted the feedback. Throws HistoryFeedbackSubmissionError,
    // CommonAuth::AuthError (storageError while the credential cannot be read), CommonAuth::FeedbackError
    // (forbidden without a signed-in account, as from the service; notConfigured without a service
    // address), CommonKit::CancelledError once `cancel` is cancelled, and the upload's, the feedback
    // client's errors unchanged. The record is read before the first wait only.
    static QCoro::Task<> submit(TranscriptionRecord record, QString content, bool includeTranscript,
                                bool includeAudio, QString deviceInfo,
                                CommonKit::CancellationToken cancel = {},
                                Services services = Services::standard());

    // Reads the recording on the thread pool. Throws audioUnavailable for an unknown extension or a file
    // that is empty or larger than maximumAudioBytes, audioUnreadable when it cannot be opened or read,
    // and CancelledError.
    static QCoro::Task<Audio> loadAudio(QString path, CommonKit::CancellationToken cancel = {});

    // The content type a recording is sent as, by its lower-case extension; nothing for an unknown one.
    static std::optional<QString> audioContentType(const QString& extension);
};

} // namespace OrvoKeyboard
