#pragma once

#include <CommonAuth/ASRRefineParameters.h>
#include <CommonAuth/ASRRefineRunning.h>
#include <CommonAuth/TempOSSUploadResult.h>
#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace CommonLLM {
class LLMClient;
struct LLMMessage;
} // namespace CommonLLM

namespace CommonAuth {
struct ASRRefineResponse;
}

namespace TessimarCore {

// One request for a whole recording: the upload, then the end-to-end recognise-and-refine request when the
// refine configuration allows it, otherwise the language model with the prompt built from the dictionary,
// the environment and the reference texts. What the request learns (the upload's route and timings, the
// network time, the language and emotion the model heard, the server's refinement) stays on this object,
// so the caller decides whether it becomes its own: the transcription service takes it for its attempt,
// the stop's race only once the HTTP side has won.
//
// Main thread only. The caller keeps the object alive while it awaits a request. With an owner, a request
// whose owner is destroyed meanwhile gives up at its next step with TranscriptionError::sessionInvalidated
// and sends nothing more.
class BatchTranscription {
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // What every step of the request is sent with.
    struct Inputs {
        std::optional<QStringList> dictionary;
        std::optional<QString> environmentContext;
        std::optional<QStringList> referenceTexts;
        std::optional<StreamingRefineConfig> refineConfig;
        // No end-to-end request without one.
        CommonAuth::ASRRefineRunning* refineClient = nullptr;
        // The pause before the one retry of an upload that failed transiently.
        Sleep sleep = continuousSleep;
        std::chrono::milliseconds uploadRetryPause{500};
    };
    // Where the recording was stored for the request, and how long that took (seconds).
    struct Upload {
        // The storage region; "/worker" follows it when the worker presigned the upload.
        QString route;
        std::optional<double> requestDuration;
        std::optional<double> uploadDuration;
        std::optional<double> totalDuration;
    };
    // What the model's "audio_info" annotation named.
    struct Annotation {
        std::optional<QString> language;
        std::optional<QString> emotion;
    };
    // The end-to-end answer's refinement: no result when the server refined nothing; the kind asked for.
    struct Refinement {
        std::optional<StreamingRefineResult> result;
        std::optional<QString> kind;
    };

    BatchTranscription(CommonLLM::LLMClient& llmClient, Inputs inputs, const QObject* owner = nullptr);
    BatchTranscription(const BatchTranscription&) = delete;
    BatchTranscription& operator=(const BatchTranscription&) = delete;

    // The raw transcript. Throws the upload's error (a transient one after one retry), the end-to-end
    // executor's when it cannot fall back to the model, and the model's.
    QCoro::Task<QString> transcribe(QByteArray audioData, AudioRecorder::Format format, double duration,
                                    std::optional<QUuid> clientSessionID,
                                    CommonKit::CancellationToken cancel);
    // The upload, then the language model only, without a system prompt: audio of any type the caller
    // names. Throws the upload's error (a transient one after one retry) and the model's.
    QCoro::Task<QString> transcribeWithoutPrompt(QByteArray audioData, QString mimeType, double duration,
                                                 CommonKit::CancellationToken cancel);

    // What the request learnt; each is absent until the step that reports it has run.
    const std::optional<Upload>& upload() const { return m_upload; }
    std::optional<double> networkDuration() const { return m_networkDuration; }
    const std::optional<Annotation>& annotation() const { return m_annotation; }
    const std::optional<Refinement>& refinement() const { return m_refinement; }

    static bool isValidEndToEndRefineConfig(const StreamingRefineConfig& config);
    static std::optional<CommonAuth::ASRRefineParameters>
    makeRefineParameters(const std::optional<StreamingRefineConfig>& config, bool skipRefine);

private:
    void throwIfOwnerGone() const;
    QCoro::Task<CommonAuth::TempOSSUploadResult> uploadAudio(QByteArray audioData, QString mimeType,
                                                             CommonKit::CancellationToken cancel);
    QCoro::Task<std::optional<QString>> transcribeEndToEnd(CommonAuth::TempOSSUploadResult upload,
                                                           QByteArray audioData, AudioRecorder::Format format,
                                                           double duration,
                                                           std::optional<QUuid> clientSessionID,
                                                           CommonKit::CancellationToken cancel);
    void takeEndToEndAnswer(const CommonAuth::ASRRefineResponse& response,
                            const std::optional<QString>& requestedKind);
    void takeAnnotation(const CommonLLM::LLMMessage& message);

    CommonLLM::LLMClient& m_llmClient;
    const Inputs m_inputs;
    const QPointer<const QObject> m_owner;
    const bool m_hasOwner;

    std::optional<Upload> m_upload;
    std::optional<double> m_networkDuration;
    std::optional<Annotation> m_annotation;
    std::optional<Refinement> m_refinement;
};

} // namespace TessimarCore
