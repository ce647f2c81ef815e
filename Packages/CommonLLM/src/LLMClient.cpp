#include <CommonLLM/Conversation.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/LLMError.h>

namespace CommonLLM {

LLMClient& LLMClient::shared() {
    static LLMClient client;
    return client;
}

void LLMClient::registerProvider(std::shared_ptr<LLMProvider> provider) {
    const ProviderType type = provider->providerType();
    m_registeredProviders[type] = std::move(provider);
}

void LLMClient::registerAndActivate(std::shared_ptr<LLMProvider> provider) {
    const ProviderType type = provider->providerType();
    registerProvider(std::move(provider));
    activate(type);
}

void LLMClient::configure(std::shared_ptr<LLMProvider> provider,
                          const LLMProviderConfiguration& configuration) {
    provider->configure(configuration.baseURL, configuration.apiKey);
    registerAndActivate(std::move(provider));
}

void LLMClient::activate(ProviderType providerType) {
    const auto found = m_registeredProviders.find(providerType);
    if (found == m_registeredProviders.end())
        return;
    if (m_activeProvider)
        m_activeProvider->cancel();
    m_activeProvider = found->second;
    m_activeProviderType = providerType;
    for (const auto& handler : m_providerChangeHandlers)
        handler(providerType);
}

void LLMClient::unregister(ProviderType providerType) {
    if (m_activeProviderType && *m_activeProviderType == providerType) {
        const auto provider = std::exchange(m_activeProvider, nullptr);
        m_activeProviderType.reset();
        provider->cancel();
        for (const auto& handler : m_providerChangeHandlers)
            handler(std::nullopt);
    }
    m_registeredProviders.erase(providerType);
}

void LLMClient::onProviderChange(ProviderChangeHandler handler) {
    m_providerChangeHandlers.push_back(std::move(handler));
}

QList<ProviderType> LLMClient::availableProviderTypes() const {
    QList<ProviderType> types;
    for (const auto& [type, provider] : m_registeredProviders)
        types.append(type);
    return types;
}

bool LLMClient::isRegistered(ProviderType providerType) const {
    return m_registeredProviders.contains(providerType);
}

QCoro::Task<bool> LLMClient::isAvailable(ProviderType providerType) const {
    const auto found = m_registeredProviders.find(providerType);
    if (found == m_registeredProviders.end())
        co_return false;
    const std::shared_ptr<LLMProvider> provider = found->second;
    co_return co_await provider->isAvailable();
}

std::optional<ProviderCapabilities> LLMClient::capabilities(ProviderType providerType) const {
    const auto found = m_registeredProviders.find(providerType);
    if (found == m_registeredProviders.end())
        return std::nullopt;
    return found->second->capabilities();
}

std::optional<ProviderCapabilities> LLMClient::currentCapabilities() const {
    if (!m_activeProvider)
        return std::nullopt;
    return m_activeProvider->capabilities();
}

std::optional<QString> LLMClient::providerName() const {
    if (!m_activeProvider)
        return std::nullopt;
    return m_activeProvider->name();
}

QCoro::Task<ChatResponse> LLMClient::chat(QList<LLMMessage> messages, std::optional<QList<LLMTool>> tools,
                                          std::optional<ChatOptions> options,
                                          CommonKit::CancellationToken token) {
    const std::shared_ptr<LLMProvider> provider = m_activeProvider;
    if (!provider)
        throw LLMError::providerNotConfigured();
    if (tools && !tools->isEmpty() && !provider->capabilities().supportsToolCalling)
        throw LLMError::capabilityNotSupported(
            QStringLiteral("Tool calling is not supported by current provider"));
    ChatRequest request{std::move(messages), std::move(tools), options.value_or(ChatOptions::defaults())};
    co_return co_await provider->chat(std::move(request), token);
}

ChunkStream LLMClient::stream(QList<LLMMessage> messages, std::optional<QList<LLMTool>> tools,
                              std::optional<ChatOptions> options, CommonKit::CancellationToken token) {
    if (!m_activeProvider)
        return LLMProvider::failedStream(std::make_exception_ptr(LLMError::providerNotConfigured()));
    if (!m_activeProvider->capabilities().supportsStreaming)
        return LLMProvider::failedStream(std::make_exception_ptr(LLMError::capabilityNotSupported(
            QStringLiteral("Streaming is not supported by current provider"))));
    ChatOptions streamed = options.value_or(ChatOptions::streaming());
    streamed.stream = true;
    return m_activeProvider->stream(ChatRequest{std::move(messages), std::move(tools), std::move(streamed)},
                                    token);
}

QList<LLMMessage> LLMClient::oneShotMessages(QList<MessageContent> contents,
                                             const std::optional<QString>& systemPrompt) {
    QList<LLMMessage> messages;
    if (systemPrompt)
        messages.append(LLMMessage::system(*systemPrompt));
    messages.append(LLMMessage::user(std::move(contents)));
    return messages;
}

QCoro::Task<QString> LLMClient::chat(QString message, std::optional<QString> systemPrompt,
                                     std::optional<ChatOptions> options, CommonKit::CancellationToken token) {
    const ChatResponse response =
        co_await send({MessageContent::text(message)}, std::move(systemPrompt), std::move(options), token);
    co_return response.textContent();
}

QCoro::Task<QString> LLMClient::sendText(QString message, std::optional<QString> systemPrompt,
                                         CommonKit::CancellationToken token) {
    co_return co_await chat(std::move(message), std::move(systemPrompt), std::nullopt, token);
}

QCoro::Task<ChatResponse> LLMClient::send(QList<MessageContent> contents, std::optional<QString> systemPrompt,
                                          std::optional<ChatOptions> options,
                                          CommonKit::CancellationToken token) {
    QList<LLMMessage> messages = oneShotMessages(std::move(contents), systemPrompt);
    const std::shared_ptr<LLMProvider> provider = m_activeProvider;
    if (!provider)
        throw LLMError::providerNotConfigured();
    ChatRequest request{std::move(messages), std::nullopt, options.value_or(ChatOptions::defaults())};
    co_return co_await provider->chat(std::move(request), token);
}

std::shared_ptr<Conversation> LLMClient::createConversation(std::optional<QString> systemPrompt) {
    return Conversation::create(LLMMessage::newIdentifier(), *this, std::move(systemPrompt));
}

void LLMClient::prewarmConnection() {
    if (m_activeProvider)
        m_activeProvider->prewarmConnection();
}

void LLMClient::cancel() {
    if (m_activeProvider)
        m_activeProvider->cancel();
}

} // namespace CommonLLM
