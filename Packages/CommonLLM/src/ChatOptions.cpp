#include <CommonLLM/ChatOptions.h>

namespace CommonLLM {

namespace {

ChatOptions with(const ChatOptions& options, auto change) {
    ChatOptions copy = options;
    change(copy);
    return copy;
}

} // namespace

const ChatOptions& ChatOptions::defaults() {
    static const ChatOptions preset;
    return preset;
}

const ChatOptions& ChatOptions::streaming() {
    static const ChatOptions preset = defaults().withStreaming(true);
    return preset;
}

const ChatOptions& ChatOptions::creative() {
    static const ChatOptions preset = defaults().withTemperature(1.2);
    return preset;
}

const ChatOptions& ChatOptions::precise() {
    static const ChatOptions preset = defaults().withTemperature(0.2);
    return preset;
}

const ChatOptions& ChatOptions::coding() {
    static const ChatOptions preset = defaults().withTemperature(0.0);
    return preset;
}

const ChatOptions& ChatOptions::jsonObject() {
    static const ChatOptions preset = defaults().withTemperature(0.2).withJSONResponse();
    return preset;
}

ChatOptions ChatOptions::withModel(const QString& model) const {
    return with(*this, [&](ChatOptions& copy) { copy.model = model; });
}

ChatOptions ChatOptions::omittingModel(bool omit) const {
    return with(*this, [&](ChatOptions& copy) {
        copy.omitModel = omit;
        if (omit)
            copy.model.reset();
    });
}

ChatOptions ChatOptions::withTemperature(double temperature) const {
    return with(*this, [&](ChatOptions& copy) { copy.temperature = temperature; });
}

ChatOptions ChatOptions::withMaxTokens(qint64 maxTokens) const {
    return with(*this, [&](ChatOptions& copy) { copy.maxTokens = maxTokens; });
}

ChatOptions ChatOptions::withStreaming(bool stream) const {
    return with(*this, [&](ChatOptions& copy) { copy.stream = stream; });
}

ChatOptions ChatOptions::withJSONResponse() const {
    return with(*this, [&](ChatOptions& copy) { copy.responseFormat = ResponseFormat::jsonObject(); });
}

ChatOptions ChatOptions::withJSONSchema(const JSONSchemaDefinition& definition) const {
    return with(*this,
                [&](ChatOptions& copy) { copy.responseFormat = ResponseFormat::jsonSchema(definition); });
}

ChatOptions ChatOptions::withTextResponse() const {
    return with(*this, [&](ChatOptions& copy) { copy.responseFormat = ResponseFormat::text(); });
}

ChatOptions ChatOptions::withThinking(bool enabled) const {
    return with(*this, [&](ChatOptions& copy) { copy.enableThinking = enabled; });
}

ChatOptions ChatOptions::withSearch(bool enabled) const {
    return with(*this, [&](ChatOptions& copy) { copy.enableSearch = enabled; });
}

ChatOptions ChatOptions::withSearchOptions(const SearchOptions& options) const {
    return with(*this, [&](ChatOptions& copy) { copy.searchOptions = options; });
}

ChatOptions ChatOptions::withThinkingBudget(qint64 budget) const {
    return with(*this, [&](ChatOptions& copy) { copy.thinkingBudget = budget; });
}

ChatOptions ChatOptions::withReasoningEffort(ReasoningEffort effort) const {
    return with(*this, [&](ChatOptions& copy) { copy.reasoningEffort = effort; });
}

ChatOptions ChatOptions::withMaxCompletionTokens(qint64 maxCompletionTokens) const {
    return with(*this, [&](ChatOptions& copy) { copy.maxCompletionTokens = maxCompletionTokens; });
}

ChatOptions ChatOptions::withMetadata(const QMap<QString, QString>& metadata) const {
    return with(*this, [&](ChatOptions& copy) { copy.metadata = metadata; });
}

ChatOptions ChatOptions::withModalities(const QStringList& modalities) const {
    return with(*this, [&](ChatOptions& copy) { copy.modalities = modalities; });
}

ChatOptions ChatOptions::withAudioOutput(AudioOutputConfig::Voice voice,
                                         AudioOutputConfig::Format format) const {
    return with(*this, [&](ChatOptions& copy) {
        copy.audioConfig = AudioOutputConfig::make(voice, format);
        copy.modalities = QStringList{QStringLiteral("text"), QStringLiteral("audio")};
    });
}

ChatOptions ChatOptions::withAudioConfig(const AudioOutputConfig& config) const {
    return with(*this, [&](ChatOptions& copy) { copy.audioConfig = config; });
}

ChatOptions ChatOptions::withASROptions(std::optional<QString> language,
                                        std::optional<bool> enableITN) const {
    return with(*this, [&](ChatOptions& copy) { copy.asrOptions = ASROptions{language, enableITN}; });
}

} // namespace CommonLLM
