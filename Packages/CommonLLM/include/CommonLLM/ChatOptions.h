#pragma once

#include <CommonLLM/ASROptions.h>
#include <CommonLLM/AudioOutputConfig.h>
#include <CommonLLM/JSONSchemaDefinition.h>
#include <CommonLLM/ReasoningEffort.h>
#include <CommonLLM/ResponseFormat.h>
#include <CommonLLM/SearchOptions.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonLLM {

// The settings of one chat call. An absent option is distinct from every set value (absent `temperature`
// is not 0.0, absent `enableThinking` is not false) and sends nothing. Builders return a changed copy.
struct ChatOptions {
    std::optional<QString> model;
    // The request names no model at all, whatever `model` holds.
    bool omitModel = false;
    std::optional<double> temperature;
    std::optional<qint64> maxTokens;
    std::optional<double> topP;
    // Marks options meant for a streamed answer.
    bool stream = false;
    std::optional<QStringList> stopSequences;
    std::optional<double> frequencyPenalty;
    std::optional<double> presencePenalty;
    std::optional<ResponseFormat> responseFormat;
    std::optional<bool> enableThinking;
    std::optional<bool> enableSearch;
    std::optional<SearchOptions> searchOptions;
    std::optional<qint64> thinkingBudget;
    std::optional<ReasoningEffort> reasoningEffort;
    std::optional<qint64> maxCompletionTokens;
    std::optional<QMap<QString, QString>> metadata;
    std::optional<QStringList> modalities;
    std::optional<AudioOutputConfig> audioConfig;
    std::optional<ASROptions> asrOptions;
    // A one-shot proxy chat reports the duration of its input audio in a header.
    bool reportAudioDuration = false;

    // Every field at its default.
    static const ChatOptions& defaults();
    static const ChatOptions& streaming();
    static const ChatOptions& creative();
    static const ChatOptions& precise();
    static const ChatOptions& coding();
    static const ChatOptions& jsonObject();

    ChatOptions withModel(const QString& model) const;
    // True also clears `model`; false keeps it.
    ChatOptions omittingModel(bool omit) const;
    ChatOptions withTemperature(double temperature) const;
    ChatOptions withMaxTokens(qint64 maxTokens) const;
    ChatOptions withStreaming(bool stream) const;
    ChatOptions withJSONResponse() const;
    ChatOptions withJSONSchema(const JSONSchemaDefinition& definition) const;
    ChatOptions withTextResponse() const;
    ChatOptions withThinking(bool enabled) const;
    ChatOptions withSearch(bool enabled) const;
    ChatOptions withSearchOptions(const SearchOptions& options) const;
    ChatOptions withThinkingBudget(qint64 budget) const;
    ChatOptions withReasoningEffort(ReasoningEffort effort) const;
    ChatOptions withMaxCompletionTokens(qint64 maxCompletionTokens) const;
    ChatOptions withMetadata(const QMap<QString, QString>& metadata) const;
    ChatOptions withModalities(const QStringList& modalities) const;
    // Also asks for text and audio output.
    ChatOptions withAudioOutput(AudioOutputConfig::Voice voice, AudioOutputConfig::Format format) const;
    ChatOptions withAudioConfig(const AudioOutputConfig& config) const;
    // Present even when both arguments are absent.
    ChatOptions withASROptions(std::optional<QString> language, std::optional<bool> enableITN) const;

    // Field by field; a NaN temperature is unequal to itself.
    friend bool operator==(const ChatOptions&, const ChatOptions&) = default;
};

} // namespace CommonLLM
