#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonLLM/ChatOptions.h>
#include <CommonLLM/ChatResponse.h>
#include <CommonLLM/LLMMessage.h>
#include <CommonLLM/LLMProvider.h>
#include <CommonLLM/LLMProviderConfiguration.h>
#include <CommonLLM/LLMTool.h>
#include <CommonLLM/MessageContent.h>
#include <CommonLLM/ProviderCapabilities.h>
#include <CommonLLM/ProviderType.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace CommonLLM {

class Conversation;

// The process's one LLM client: a registry of providers, one per kind, with exactly one active provider
// serving the chat operations. Main thread only. A call keeps the provider it started with, even when
// another kind is activated while it waits; chat operations add only providerNotConfigured and
// capabilityNotSupported to what the provider reports.
class LLMClient {
public:
    using ProviderChangeHandler = std::function<void(std::optional<ProviderType>)>;

    static LLMClient& shared();

    LLMClient(const LLMClient&) = delete;
    LLMClient& operator=(const LLMClient&) = delete;

    // Replaces an earlier provider of the same kind; activation is untouched.
    void registerProvider(std::shared_ptr<LLMProvider> provider);
    void registerAndActivate(std::shared_ptr<LLMProvider> provider);
    void configure(std::shared_ptr<LLMProvider> provider) { registerAndActivate(std::move(provider)); }
    // Hands the base address and key to the provider, then registers and activates it.
    void configure(std::shared_ptr<LLMProvider> provider, const LLMProviderConfiguration& configuration);
    // Cancels the active provider (also when it is this kind), activates the registered one and tells every
    // handler. An unregistered kind changes nothing.
    void activate(ProviderType providerType);
    // Removing the active kind cancels it and tells every handler "none".
    void unregister(ProviderType providerType);
    // Handlers run in the order added, inside activate and unregister; they are never removed.
    void onProviderChange(ProviderChangeHandler handler);

    QList<ProviderType> availableProviderTypes() const;
    bool isRegistered(ProviderType providerType) const;
    QCoro::Task<bool> isAvailable(ProviderType providerType) const;
    std::optional<ProviderCapabilities> capabilities(ProviderType providerType) const;
    std::optional<ProviderCapabilities> currentCapabilities() const;
    std::optional<ProviderType> currentProviderType() const { return m_activeProviderType; }
    std::optional<QString> providerName() const;
    bool isConfigured() const { return m_activeProvider != nullptr; }

    QCoro::Task<ChatResponse> chat(QList<LLMMessage> messages,
                                   std::optional<QList<LLMTool>> tools = std::nullopt,
                                   std::optional<ChatOptions> options = std::nullopt,
                                   CommonKit::CancellationToken token = {});
    // Always streamed, whatever the options say.
    ChunkStream stream(QList<LLMMessage> messages, std::optional<QList<LLMTool>> tools = std::nullopt,
                       std::optional<ChatOptions> options = std::nullopt,
                       CommonKit::CancellationToken token = {});
    // One user text, after a system message when a prompt is given (an empty one counts); the reply's text.
    QCoro::Task<QString> chat(QString message, std::optional<QString> systemPrompt,
                              std::optional<ChatOptions> options = std::nullopt,
                              CommonKit::CancellationToken token = {});
    QCoro::Task<QString> sendText(QString message, std::optional<QString> systemPrompt = std::nullopt,
                                  CommonKit::CancellationToken token = {});
    // One user message of these parts, unchecked against the provider's capabilities.
    QCoro::Task<ChatResponse> send(QList<MessageContent> contents,
                                   std::optional<QString> systemPrompt = std::nullopt,
                                   std::optional<ChatOptions> options = std::nullopt,
                                   CommonKit::CancellationToken token = {});

    std::shared_ptr<Conversation> createConversation(std::optional<QString> systemPrompt = std::nullopt);

    void prewarmConnection();
    void cancel();

private:
    LLMClient() = default;

    static QList<LLMMessage> oneShotMessages(QList<MessageContent> contents,
                                             const std::optional<QString>& systemPrompt);

    std::map<ProviderType::Value, std::shared_ptr<LLMProvider>> m_registeredProviders;
    std::shared_ptr<LLMProvider> m_activeProvider;
    std::optional<ProviderType> m_activeProviderType;
    std::vector<ProviderChangeHandler> m_providerChangeHandlers;
};

} // namespace CommonLLM
