#include <CommonAuth/ASRError.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Protocols/TranscriptionError.h>

namespace OrvoKeyboard {
namespace {

// A failed request: timed out, or any other network failure.
AnalyticsErrorType networkFailure(const CommonKit::URLError& error) {
    return error.isTimedOut() ? AnalyticsErrorType::timeout : AnalyticsErrorType::network;
}

AnalyticsErrorType classify(const CommonLLM::LLMError& error) {
    switch (error.kind()) {
    case CommonLLM::LLMError::Kind::networkError:
        return AnalyticsErrorType::network;
    case CommonLLM::LLMError::Kind::rateLimited:
        return AnalyticsErrorType::rateLimited;
    case CommonLLM::LLMError::Kind::timeout:
        return AnalyticsErrorType::timeout;
    case CommonLLM::LLMError::Kind::unauthorized:
        return AnalyticsErrorType::auth;
    default:
        return AnalyticsErrorType::unknown;
    }
}

AnalyticsErrorType classify(const CommonAuth::LLMProxyError& error) {
    switch (error.kind()) {
    case CommonAuth::LLMProxyError::Kind::rateLimited:
        return AnalyticsErrorType::rateLimited;
    case CommonAuth::LLMProxyError::Kind::serverError:
        return AnalyticsErrorType::serverError;
    case CommonAuth::LLMProxyError::Kind::networkError:
        return AnalyticsErrorType::network;
    case CommonAuth::LLMProxyError::Kind::unauthorized:
        return AnalyticsErrorType::auth;
    default:
        return AnalyticsErrorType::unknown;
    }
}

AnalyticsErrorType classify(const CommonAuth::TempOSSError& error) {
    using Kind = CommonAuth::TempOSSError::Kind;
    switch (error.kind()) {
    case Kind::uploadFailed:
    case Kind::serverError:
    case Kind::invalidResponse:
        return AnalyticsErrorType::serverError;
    case Kind::networkError:
        // Only a request that timed out is told apart; any other cause is a network failure.
        try {
            if (error.underlying())
                std::rethrow_exception(error.underlying());
        } catch (const CommonKit::URLError& cause) {
            return networkFailure(cause);
        } catch (...) {
        }
        return AnalyticsErrorType::network;
    case Kind::unauthorized:
        return AnalyticsErrorType::auth;
    case Kind::fileTooLarge:
    case Kind::unsupportedContentType:
    case Kind::notConfigured:
        return AnalyticsErrorType::unknown;
    }
    return AnalyticsErrorType::unknown;
}

AnalyticsErrorType classify(const CommonAuth::ASRError& error) {
    switch (error.kind()) {
    case CommonAuth::ASRError::Kind::networkError:
        return AnalyticsErrorType::network;
    case CommonAuth::ASRError::Kind::unauthorized:
        return AnalyticsErrorType::auth;
    case CommonAuth::ASRError::Kind::serviceUnavailable:
        return AnalyticsErrorType::serverError;
    default:
        return AnalyticsErrorType::unknown;
    }
}

AnalyticsErrorType classify(const TessimarCore::TranscriptionError& error) {
    switch (error.kind()) {
    case TessimarCore::TranscriptionError::Kind::recordingFailed:
    case TessimarCore::TranscriptionError::Kind::noAudioInput:
        return AnalyticsErrorType::audioError;
    case TessimarCore::TranscriptionError::Kind::notAuthorized:
        return AnalyticsErrorType::auth;
    default:
        return AnalyticsErrorType::unknown;
    }
}

} // namespace

AnalyticsErrorType classifyError(const std::exception_ptr& error) {
    if (!error)
        return AnalyticsErrorType::unknown;
    try {
        std::rethrow_exception(error);
    } catch (const TessimarCore::RefineValidationError&) {
        return AnalyticsErrorType::serverError;
    } catch (const CommonLLM::LLMError& llmError) {
        return classify(llmError);
    } catch (const CommonAuth::LLMProxyError& proxyError) {
        return classify(proxyError);
    } catch (const CommonAuth::TempOSSError& uploadError) {
        return classify(uploadError);
    } catch (const CommonAuth::ASRError& asrError) {
        return classify(asrError);
    } catch (const TessimarCore::TranscriptionError& transcriptionError) {
        return classify(transcriptionError);
    } catch (const CommonKit::URLError& networkError) {
        return networkFailure(networkError);
    } catch (...) {
        return AnalyticsErrorType::unknown;
    }
}

} // namespace OrvoKeyboard
