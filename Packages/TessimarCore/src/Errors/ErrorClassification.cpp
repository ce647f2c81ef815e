#include <CommonAuth/ASRError.h>
#include <CommonAuth/ASRRefineError.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Protocols/TranscriptionError.h>

#include <typeinfo>

namespace TessimarCore {
namespace {

using CommonAuth::ASRError;
using CommonAuth::ASRRefineError;
using CommonAuth::AuthError;
using CommonAuth::LLMProxyError;
using CommonAuth::TempOSSError;
using CommonKit::URLError;
using CommonLLM::LLMError;

const QString notAuthenticatedKey = QStringLiteral("error.notAuthenticated");
const QString genericKey = QStringLiteral("error.popup.description");

ErrorClassification make(ErrorCategory category, bool retryable, bool fallbackable, const QString& key,
                         std::exception_ptr underlying) {
    return {category, retryable, fallbackable, key, std::move(underlying)};
}

ErrorClassification unclassified() {
    return make(ErrorCategory::unknown, false, false, genericKey, nullptr);
}

ErrorClassification notAuthenticated(std::exception_ptr underlying) {
    return make(ErrorCategory::auth, false, false, notAuthenticatedKey, std::move(underlying));
}

ErrorClassification serverFailure(std::exception_ptr underlying) {
    return make(ErrorCategory::server, true, true, genericKey, std::move(underlying));
}

// A transport failure: cancelled when the request was aborted, otherwise a retryable network failure
// whose message tells an unreachable service apart from an unstable connection.
ErrorClassification networkClassification(const std::exception_ptr& error, std::exception_ptr underlying) {
    QString key = QStringLiteral("error.networkUnstable");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const URLError& urlError) {
        if (urlError.isCancelled())
            return make(ErrorCategory::cancelled, false, false, {}, std::move(underlying));
        if (urlError.isUnreachable())
            key = QStringLiteral("error.networkUnavailable");
    } catch (...) {
    }
    return make(ErrorCategory::network, true, true, key, std::move(underlying));
}

ErrorClassification classifyStreaming(const StreamingASRError& error, const std::exception_ptr& self) {
    switch (error.kind()) {
    case StreamingASRError::Kind::connectionFailed:
    case StreamingASRError::Kind::unexpectedDisconnect:
        return make(ErrorCategory::network, true, true, QStringLiteral("error.networkUnstable"), self);
    case StreamingASRError::Kind::sessionReadyTimeout:
    case StreamingASRError::Kind::preCommitFinalTimeout:
    case StreamingASRError::Kind::finalResultTimeout:
        return make(ErrorCategory::network, true, true, QStringLiteral("error.networkTimeout"), self);
    case StreamingASRError::Kind::notConfigured:
        return make(ErrorCategory::unknown, false, false, genericKey, self);
    case StreamingASRError::Kind::serverError:
        break;
    }
    if (error.serverCode() == QLatin1String("dictionary_sentinel"))
        return make(ErrorCategory::noSpeech, true, false, QStringLiteral("error.noSpeechDetected"), self);
    if (error.serverCode() == QLatin1String("registered_account_required"))
        return notAuthenticated(self);
    return serverFailure(self);
}

ErrorClassification classifyTranscription(const TranscriptionError& error, const std::exception_ptr& self) {
    switch (error.kind()) {
    case TranscriptionError::Kind::recordingFailed:
    case TranscriptionError::Kind::transcriptionFailed:
    case TranscriptionError::Kind::unknown:
        if (error.underlying())
            return classifyError(error.underlying());
        return make(ErrorCategory::unknown, true, false, genericKey, self);
    case TranscriptionError::Kind::notAuthorized:
        return make(ErrorCategory::permission, false, false, QStringLiteral("error.microphoneNotAuthorized"),
                    self);
    case TranscriptionError::Kind::noAudioInput:
        return make(ErrorCategory::audioInput, false, false, QStringLiteral("error.noAudioInput"), self);
    case TranscriptionError::Kind::cancelled:
    case TranscriptionError::Kind::sessionInvalidated:
        return make(ErrorCategory::cancelled, false, false, {}, self);
    case TranscriptionError::Kind::unsupportedLocale:
    case TranscriptionError::Kind::notSupported:
        break;
    }
    return make(ErrorCategory::unknown, true, false, genericKey, self);
}

} // namespace

ErrorClassification classifyError(const std::exception_ptr& error) {
    if (!error)
        return unclassified();
    try {
        std::rethrow_exception(error);
    } catch (const AudioInputPreparationFailure&) {
        return make(ErrorCategory::audioInput, false, false, QStringLiteral("error.clamshellNoAudioInput"),
                    nullptr);
    } catch (const URLError&) {
        return networkClassification(error, error);
    } catch (const RefineValidationError& refineError) {
        const bool empty = refineError.reason() == RefineValidationReason::emptyRefine;
        return make(ErrorCategory::server, true, false,
                    empty ? QStringLiteral("error.refineEmpty") : QStringLiteral("error.refineFailed"),
                    error);
    } catch (const AuthError& authError) {
        if (authError.kind() == AuthError::Kind::tokenExpired ||
            authError.kind() == AuthError::Kind::notLoggedIn)
            return notAuthenticated(error);
    } catch (const StreamingASRError& streamingError) {
        return classifyStreaming(streamingError, error);
    } catch (const ASRError& asrError) {
        if (asrError.kind() == ASRError::Kind::networkError)
            return networkClassification(asrError.underlying(), error);
        if (asrError.kind() == ASRError::Kind::unauthorized)
            return notAuthenticated(error);
        return serverFailure(error);
    } catch (const ASRRefineError& refineError) {
        if (refineError.kind() == ASRRefineError::Kind::proxy)
            return classifyError(refineError.proxyError());
    } catch (const TempOSSError& uploadError) {
        if (uploadError.kind() == TempOSSError::Kind::networkError)
            return networkClassification(uploadError.underlying(), error);
        if (uploadError.kind() == TempOSSError::Kind::unauthorized)
            return notAuthenticated(error);
        return serverFailure(error);
    } catch (const LLMProxyError& proxyError) {
        switch (proxyError.kind()) {
        case LLMProxyError::Kind::networkError:
            return networkClassification(proxyError.underlying(), error);
        case LLMProxyError::Kind::unauthorized:
            return notAuthenticated(error);
        case LLMProxyError::Kind::serverError:
        case LLMProxyError::Kind::decodingError:
        case LLMProxyError::Kind::notConfigured:
        case LLMProxyError::Kind::invalidResponse:
        case LLMProxyError::Kind::rateLimited:
            return serverFailure(error);
        }
    } catch (const LLMError& llmError) {
        if (llmError.kind() == LLMError::Kind::cancelled)
            return make(ErrorCategory::cancelled, false, false, {}, error);
        if (llmError.kind() == LLMError::Kind::timeout)
            return make(ErrorCategory::network, true, true, QStringLiteral("error.networkTimeout"), error);
        // A refused credential fails the same way on every retry, as it does for the service clients.
        if (llmError.kind() == LLMError::Kind::unauthorized)
            return notAuthenticated(error);
        // The library's own network failures count as server failures here, as do rate limits.
        return serverFailure(error);
    } catch (const TranscriptionError& transcriptionError) {
        return classifyTranscription(transcriptionError, error);
    } catch (...) {
    }
    return unclassified();
}

QString errorDetailString(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& transcriptionError) {
        const auto kind = transcriptionError.kind();
        const bool wraps = kind == TranscriptionError::Kind::recordingFailed ||
                           kind == TranscriptionError::Kind::transcriptionFailed ||
                           kind == TranscriptionError::Kind::unknown;
        if (wraps && transcriptionError.underlying())
            return errorDetailString(transcriptionError.underlying());
        return transcriptionError.errorDomain() + QStringLiteral("(%1)").arg(transcriptionError.errorCode());
    } catch (const CommonKit::Error& ownError) {
        return ownError.errorDomain() + QStringLiteral("(%1)").arg(ownError.errorCode());
    } catch (const std::exception& other) {
        return CommonKit::Error::typeName(typeid(other)).section(QStringLiteral("::"), -1) +
               QLatin1Char('.') + QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

} // namespace TessimarCore
