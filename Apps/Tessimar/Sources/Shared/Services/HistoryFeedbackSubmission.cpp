#include <CommonAuth/AttachmentInput.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/FeedbackCategory.h>
#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/FeedbackError.h>
#include <CommonAuth/FeedbackRequest.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/SharedSession.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/Graphemes.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/HistoryFeedbackExtraData.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryFeedbackSubmission.h>
#include <Shared/Services/HistoryFeedbackSubmissionError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace OrvoKeyboard {

namespace {

using Error = HistoryFeedbackSubmissionError;

constexpr qsizetype titleLength = 80;

// The account a submission belongs to.
struct Owner {
    std::optional<QString> userId;
    QUuid generation;
};

// Throws unless the platform credential is still the owner's (and the task was not cancelled).
void checkCredential(const CommonAuth::AuthClient& authClient, const Owner& owner,
                     const CommonKit::CancellationToken& cancel) {
    cancel.throwIfCancelled();
    const CommonAuth::PlatformTokenReadResult state = authClient.readPlatformTokenState();
    const CommonAuth::StoredToken* token = state.token();
    if (!token || token->credentialGeneration != owner.generation || token->userId != owner.userId)
        throw Error(Error::Code::sessionChanged);
}

// The owner's bearer token, refreshed when due; refused once the credential is another.
QCoro::Task<QString> scopedToken(QPointer<CommonAuth::AuthClient> authClient, Owner owner,
                                 CommonKit::CancellationToken cancel) {
    if (!authClient)
        throw Error(Error::Code::sessionChanged);
    checkCredential(*authClient, owner, cancel);
    const QString token = co_await authClient->getPlatformToken();
    if (!authClient)
        throw Error(Error::Code::sessionChanged);
    checkCredential(*authClient, owner, cancel);
    const CommonAuth::PlatformTokenReadResult state = authClient->readPlatformTokenState();
    if (!state.token() || state.token()->accessToken != token)
        throw Error(Error::Code::sessionChanged);
    co_return token;
}

bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

HistoryFeedbackSubmission::Audio readAudio(const QString& path, const CommonKit::CancellationToken& cancel) {
    const QString extension = QFileInfo(path).suffix().toLower();
    const std::optional<QString> contentType = HistoryFeedbackSubmission::audioContentType(extension);
    if (!contentType)
        throw Error(Error::Code::audioUnavailable);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Error::Code::audioUnreadable);
    cancel.throwIfCancelled();
    // One byte more than allowed tells a file that is too large.
    QByteArray data = file.read(HistoryFeedbackSubmission::maximumAudioBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw Error(Error::Code::audioUnreadable);
    if (data.isEmpty() || data.size() > HistoryFeedbackSubmission::maximumAudioBytes)
        throw Error(Error::Code::audioUnavailable);
    cancel.throwIfCancelled();
    return {std::move(data), *contentType, QStringLiteral("recording.") + extension};
}

} // namespace

HistoryFeedbackSubmission::Services HistoryFeedbackSubmission::Services::standard() {
    Services services;
    services.authClient = &CommonAuth::AuthClient::shared();
    services.regionClient = &CommonAuth::RegionDetectionClient::shared();
    services.session = &CommonAuth::sharedSession();
    services.recordings = &TessimarCore::RecordingHistoryManager::shared();
    services.variant = AppConfig::variant();
    const QString version = CommonKit::BundleInfo::main().shortVersion;
    if (!version.isEmpty())
        services.appVersion = version;
    return services;
}

std::optional<QString> HistoryFeedbackSubmission::audioContentType(const QString& extension) {
    static const QHash<QString, QString> types{
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("opus"), QStringLiteral("audio/ogg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("caf"), QStringLiteral("audio/x-caf")},
    };
    const auto found = types.constFind(extension);
    return found == types.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QString>
HistoryFeedbackSubmission::audioURL(const TranscriptionRecord& record,
                                    const TessimarCore::RecordingHistoryManager& recordings) {
    const std::optional<QString> name = FieldEncryptor::decrypt(record.audioFilename);
    if (!name || !isPlainFileName(*name))
        return std::nullopt;
    return recordings.audioFileURL(*name);
}

QCoro::Task<HistoryFeedbackSubmission::Audio>
HistoryFeedbackSubmission::loadAudio(QString path, CommonKit::CancellationToken cancel) {
    co_return co_await CommonKit::onWorkerThread(*QThreadPool::globalInstance(),
                                                 [path, cancel] { return readAudio(path, cancel); });
}

QCoro::Task<> HistoryFeedbackSubmission::submit(TranscriptionRecord record, QString content,
                                                bool includeTranscript, bool includeAudio, QString deviceInfo,
                                                CommonKit::CancellationToken cancel, Services services) {
    const QPointer<CommonAuth::AuthClient> authClient(services.authClient);
    const CommonAuth::PlatformTokenReadResult start = authClient->readPlatformTokenState();
    if (start.failure())
        throw CommonAuth::AuthError::storageError();
    if (start.isAbsent())
        throw CommonAuth::FeedbackError::forbidden();
    const CommonAuth::StoredToken& starting = *start.token();
    if (!starting.credentialGeneration)
        throw Error(Error::Code::sessionChanged);
    const Owner owner{starting.userId, *starting.credentialGeneration};
    if (record.metaUserId && !record.metaUserId->isEmpty() && starting.userId != record.metaUserId)
        throw Error(Error::Code::sessionChanged);

    const QString title = CommonKit::leadingGraphemes(content, titleLength);
    const QMap<QString, QString> extraData = historyFeedbackExtraData(
        record,
        services.variant == QStringLiteral("alpha") ? FeedbackMetadataPolicy::developer
                                                    : FeedbackMetadataPolicy::production,
        includeTranscript);
    const std::optional<QString> audioPath =
        includeAudio ? audioURL(record, *services.recordings) : std::nullopt;

    const auto check = [&] {
        if (!authClient)
            throw Error(Error::Code::sessionChanged);
        checkCredential(*authClient, owner, cancel);
    };
    const CommonAuth::TokenProvider provider = [authClient, owner, cancel] {
        return scopedToken(authClient, owner, cancel);
    };
    // Private to this submission, so no presigned address or provider is shared with another.
    const auto uploads = std::make_unique<CommonAuth::TempOSSClient>(*authClient, *services.regionClient,
                                                                     *services.session, false);
    const auto feedback = std::make_unique<CommonAuth::FeedbackClient>(*authClient, *services.session);
    const std::optional<QUrl> baseURL = authClient->baseURL();
    if (!baseURL)
        throw CommonAuth::FeedbackError::notConfigured();
    uploads->configure(*baseURL);
    uploads->configure(provider);
    feedback->configure(*baseURL);
    feedback->configure(provider);
    check();

    std::optional<QList<CommonAuth::AttachmentInput>> attachments;
    if (includeAudio) {
        if (!audioPath)
            throw Error(Error::Code::audioUnavailable);
        const Audio audio = co_await loadAudio(*audioPath, cancel);
        check();
        std::optional<CommonAuth::TempOSSUploadResult> result;
        try {
            result = co_await uploads->uploadAudio(audio.data, audio.mimeType, audio.filename, cancel);
        } catch (...) {
            // A cancelled submission ends as cancelled, whatever the upload made of its own abort.
            cancel.throwIfCancelled();
            throw;
        }
        const CommonAuth::TempOSSUploadResult& uploaded = *result;
        if (!uploaded.objectKey)
            throw Error(Error::Code::invalidAttachment);
        attachments = QList<CommonAuth::AttachmentInput>{
            CommonAuth::AttachmentInput::presignedOss(*uploaded.objectKey, uploaded.downloadURL.toString(),
                                                      audio.filename, audio.mimeType, audio.data.size())};
    }
    check();
    try {
        co_await feedback->submitFeedback(
            CommonAuth::FeedbackRequest::make(title, content, CommonAuth::FeedbackCategory::other,
                                              attachments, extraData, services.appVersion, deviceInfo),
            cancel);
    } catch (...) {
        cancel.throwIfCancelled();
        throw;
    }
    // The service accepted it under the owner's token: a credential that changed since is no failure.
}

} // namespace OrvoKeyboard
