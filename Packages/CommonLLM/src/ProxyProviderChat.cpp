#include "ProxyProviderSupport.h"
#include "StorageJson.h"

#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/HTTPRequest.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/ProxyProvider.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace CommonLLM {

using namespace ProxyProviderSupport;

namespace {

void validateResponse(const CommonAuth::HTTPResponse& response) {
    const int status = response.statusCode;
    if (status >= 200 && status <= 299)
        return;
    if (status == 429)
        throw LLMError::rateLimited();
    if (status == 401)
        throw LLMError::unauthorized(QStringLiteral("Unauthorized - check your proxy API key"));
    const QString fallback =
        status >= 500 && status <= 599 ? QStringLiteral("Server error") : QStringLiteral("Unknown error");
    throw LLMError::serverError(status, strictUtf8(response.body).value_or(fallback));
}

std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

std::optional<QString> stringValue(const QJsonValue& value) {
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<QList<ToolCall>> toolCallsOf(const QJsonObject& message) {
    const auto calls = arrayOfObjects(message.value(QStringLiteral("tool_calls")));
    if (!calls)
        return std::nullopt;
    QList<ToolCall> parsed;
    for (const QJsonValue& element : *calls) {
        const QJsonObject call = element.toObject();
        const auto id = stringValue(call.value(QStringLiteral("id")));
        const QJsonValue function = call.value(QStringLiteral("function"));
        const auto name = stringValue(function.toObject().value(QStringLiteral("name")));
        const auto arguments = stringValue(function.toObject().value(QStringLiteral("arguments")));
        if (id && function.isObject() && name && arguments)
            parsed.append(ToolCall{*id, *name, *arguments});
    }
    if (parsed.isEmpty())
        return std::nullopt;
    return parsed;
}

std::optional<QList<AudioAnnotation>> annotationsOf(const QJsonObject& message) {
    const auto annotations = arrayOfObjects(message.value(QStringLiteral("annotations")));
    if (!annotations)
        return std::nullopt;
    QList<AudioAnnotation> parsed;
    for (const QJsonValue& element : *annotations) {
        const QJsonObject annotation = element.toObject();
        if (const auto type = stringValue(annotation.value(QStringLiteral("type"))))
            parsed.append(AudioAnnotation{*type, stringValue(annotation.value(QStringLiteral("language"))),
                                          stringValue(annotation.value(QStringLiteral("emotion")))});
    }
    return parsed;
}

std::optional<AudioResponseData> audioOf(const QJsonObject& message) {
    const QJsonObject audio = message.value(QStringLiteral("audio")).toObject();
    const auto data = stringValue(audio.value(QStringLiteral("data")));
    if (!data)
        return std::nullopt;
    return AudioResponseData{stringValue(audio.value(QStringLiteral("id"))), *data,
                             stringValue(audio.value(QStringLiteral("transcript"))),
                             StorageJson::integerValue(audio.value(QStringLiteral("expires_at")))};
}

std::optional<TokenUsage> usageOf(const QJsonObject& object) {
    const QJsonObject usage = object.value(QStringLiteral("usage")).toObject();
    const auto prompt = StorageJson::integerValue(usage.value(QStringLiteral("prompt_tokens")));
    const auto completion = StorageJson::integerValue(usage.value(QStringLiteral("completion_tokens")));
    if (!prompt || !completion)
        return std::nullopt;
    return TokenUsage::make(*prompt, *completion);
}

QString responseIdOf(const QJsonObject& object) {
    return stringValue(object.value(QStringLiteral("id"))).value_or(LLMMessage::newIdentifier());
}

} // namespace

ChatResponse ProxyProvider::parseResponse(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw CommonKit::DecodingError(QStringLiteral("The chat answer is not valid JSON: ") +
                                       error.errorString());
    if (!document.isObject())
        throw LLMError::decodingError(QStringLiteral("Failed to parse response"));
    const QJsonObject object = document.object();

    if (const auto text = stringValue(object.value(QStringLiteral("text"))))
        return {responseIdOf(object), LLMMessage::assistant(*text), std::nullopt, FinishReason::stop};

    const auto choices = arrayOfObjects(object.value(QStringLiteral("choices")));
    if (!choices || choices->isEmpty() ||
        !choices->at(0).toObject().value(QStringLiteral("message")).isObject())
        throw LLMError::decodingError(QStringLiteral("Failed to parse response"));
    const QJsonObject choice = choices->at(0).toObject();
    const QJsonObject message = choice.value(QStringLiteral("message")).toObject();

    QList<MessageContent> contents;
    if (const auto text = stringValue(message.value(QStringLiteral("content"))); text && !text->isEmpty())
        contents.append(MessageContent::text(*text));
    LLMMessage reply = LLMMessage::assistant(std::move(contents), toolCallsOf(message));
    reply.annotations = annotationsOf(message);
    reply.audio = audioOf(message);
    const QString finish =
        stringValue(choice.value(QStringLiteral("finish_reason"))).value_or(QStringLiteral("stop"));
    return {responseIdOf(object), std::move(reply), usageOf(object),
            FinishReason::fromRawValue(finish).value_or(FinishReason::stop)};
}

QCoro::Task<ChatResponse> ProxyProvider::chat(ChatRequest request, CommonKit::CancellationToken token) {
    const auto keepAlive = self();
    const Bases call = bases();
    std::exception_ptr failure;
    try {
        co_return co_await performChat(call.first(), request, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!call.mayFallBack(failure, token))
        std::rethrow_exception(failure);
    CommonKit::logWarning(QStringLiteral("Accelerated chat failed (") + CommonKit::describeError(failure) +
                              QStringLiteral("), retrying on ") + call.normal.host(),
                          logCategory());
    co_return co_await performChat(call.normal, std::move(request), token);
}

QCoro::Task<ChatResponse> ProxyProvider::performChat(QUrl baseURL, ChatRequest request,
                                                     CommonKit::CancellationToken token) {
    const auto capabilityURL = responseDetailCapabilityURL(request, baseURL);
    const QString bearer = co_await resolveToken();
    const QPointer<CommonAuth::ResponseDetailCapabilityResolver> resolver =
        m_config.responseDetailCapabilityResolver;
    std::optional<CommonAuth::BackendResponseDetail> detail;
    if (capabilityURL && resolver)
        detail = co_await resolver->negotiatedResponseDetail(capabilityURL, bearer);
    std::exception_ptr failure;
    try {
        co_return co_await performChatOnce(baseURL, request, bearer, detail, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!detail || !isInvalidResponseDetailError(failure))
        std::rethrow_exception(failure);
    if (resolver)
        resolver->markMinimalResponseDetailUnsupported(capabilityURL);
    co_return co_await performChatOnce(baseURL, request, bearer, std::nullopt, token);
}

QCoro::Task<ChatResponse>
ProxyProvider::performChatOnce(QUrl baseURL, const ChatRequest& request, QString token,
                               std::optional<CommonAuth::BackendResponseDetail> responseDetail,
                               CommonKit::CancellationToken cancellation) {
    const QUrl url = CommonAuth::appendingPath(baseURL, chatCompletionsPath());
    CommonAuth::HTTPRequest http =
        CommonAuth::HTTPRequest::json(url, QByteArrayLiteral("POST"),
                                      buildRequestBody(request, responseDetail), m_limits.requestIdleTimeout);
    configureProxyHeaders(http.request, token);
    if (request.options.reportAudioDuration) {
        if (const auto duration = audioDurationHeaderValue(request)) {
            http.request.setRawHeader(QByteArrayLiteral("x-orvo-audio-duration-ms"), duration->toLatin1());
            CommonKit::logDebug(QStringLiteral("input_audio: sending x-orvo-audio-duration-ms=") + *duration +
                                    QStringLiteral(" to ") +
                                    (url.host().isEmpty() ? QStringLiteral("?") : url.host()),
                                logCategory());
        }
    }
    http.deadline = wholeRequestDeadline();
    const auto response = co_await CommonAuth::HTTPExchange::send(*m_session, std::move(http), cancellation);
    if (!response)
        throw LLMError::networkError(QStringLiteral("Invalid response"));
    validateResponse(*response);
    co_return parseResponse(response->body);
}

} // namespace CommonLLM
