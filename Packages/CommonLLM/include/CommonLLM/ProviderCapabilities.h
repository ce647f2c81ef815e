#pragma once

#include <QStringList>

#include <optional>

namespace CommonLLM {

// What a provider can do.
struct ProviderCapabilities {
    bool supportsStreaming = false;
    bool supportsToolCalling = false;
    bool supportsMultimodal = false;
    bool supportsVision = false;
    // The largest context in tokens, when stated.
    std::optional<qint64> maxContextLength;
    QStringList supportedModels;

    // Streaming and tool calling.
    static ProviderCapabilities defaults() { return {true, true, false, false, std::nullopt, {}}; }
    static ProviderCapabilities basic() { return {true, false, false, false, std::nullopt, {}}; }
    static ProviderCapabilities local() { return {true, false, false, true, std::nullopt, {}}; }

    friend bool operator==(const ProviderCapabilities&, const ProviderCapabilities&) = default;
};

} // namespace CommonLLM
