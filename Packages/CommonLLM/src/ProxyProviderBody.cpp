#include <CommonLLM/ProxyProvider.h>

#include <QJsonArray>

namespace CommonLLM {

namespace {

QJsonObject textPart(const QString& text) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QJsonObject contentPart(const MessageContent& content) {
    if (const auto* text = content.as<TextContent>())
        return textPart(text->text);
    if (const auto* image = content.as<ImageContent>()) {
        QString url;
        if (image->data)
            url =
                QStringLiteral("data:") + image->mimeType + QStringLiteral(";base64,") + base64(*image->data);
        else if (image->url)
            url = image->url->toString(QUrl::FullyEncoded);
        else
            return textPart(QStringLiteral("[Image]"));
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                           {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}};
    }
    if (const auto* audio = content.as<AudioContent>()) {
        QJsonObject input;
        if (audio->data) {
            input.insert(QStringLiteral("data"), base64(*audio->data));
            input.insert(QStringLiteral("format"), QString(audio->mimeType).remove(QStringLiteral("audio/")));
        } else if (audio->url) {
            input.insert(QStringLiteral("data"), audio->url->toString(QUrl::FullyEncoded));
        }
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio")},
                           {QStringLiteral("input_audio"), input}};
    }
    return textPart(QStringLiteral("[Unsupported content]"));
}

QJsonValue messageContent(const LLMMessage& message) {
    if (message.role == MessageRole::system) {
        QJsonArray parts;
        for (const MessageContent& content : message.contents) {
            const auto text = content.textValue();
            parts.append(
                QJsonObject{{QStringLiteral("text"), text.value_or(QStringLiteral("[Non-text content]"))}});
        }
        return parts;
    }
    if (!message.isMultimodal())
        return message.textContent();
    QJsonArray parts;
    for (const MessageContent& content : message.contents)
        parts.append(contentPart(content));
    return parts;
}

QJsonObject messageObject(const LLMMessage& message) {
    QJsonObject object{{QStringLiteral("role"), message.role.rawValue()},
                       {QStringLiteral("content"), messageContent(message)}};
    if (message.hasToolCalls()) {
        QJsonArray calls;
        for (const ToolCall& call : *message.toolCalls)
            calls.append(QJsonObject{
                {QStringLiteral("id"), call.id},
                {QStringLiteral("type"), QStringLiteral("function")},
                {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.name},
                                                         {QStringLiteral("arguments"), call.arguments}}}});
        object.insert(QStringLiteral("tool_calls"), calls);
    }
    if (message.toolCallId)
        object.insert(QStringLiteral("tool_call_id"), *message.toolCallId);
    return object;
}

QJsonObject toolObject(const LLMTool& tool) {
    QJsonObject properties;
    for (auto it = tool.parameters.properties.begin(); it != tool.parameters.properties.end(); ++it) {
        QJsonObject property{{QStringLiteral("type"), it->type}};
        if (it->description)
            property.insert(QStringLiteral("description"), *it->description);
        if (it->enumValues)
            property.insert(QStringLiteral("enum"), QJsonArray::fromStringList(*it->enumValues));
        properties.insert(it.key(), property);
    }
    const QJsonObject parameters{
        {QStringLiteral("type"), tool.parameters.type},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"),
         QJsonArray::fromStringList(tool.parameters.required.value_or(QStringList()))}};
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), tool.name},
                                                 {QStringLiteral("description"), tool.description},
                                                 {QStringLiteral("parameters"), parameters}}}};
}

QJsonObject stringMap(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

QJsonObject ProxyProvider::buildRequestBody(
    const ChatRequest& request,
    const std::optional<CommonAuth::BackendResponseDetail>& responseDetail) const {
    const ChatOptions& options = request.options;
    QJsonObject body;
    if (!options.omitModel)
        body.insert(QStringLiteral("model"),
                    options.model.value_or(m_config.preferredModel.value_or(QStringLiteral("auto"))));
    QJsonArray messages;
    for (const LLMMessage& message : request.messages)
        messages.append(messageObject(message));
    body.insert(QStringLiteral("messages"), messages);
    if (options.temperature)
        body.insert(QStringLiteral("temperature"), *options.temperature);
    if (options.maxTokens)
        body.insert(QStringLiteral("max_tokens"), *options.maxTokens);
    if (options.topP)
        body.insert(QStringLiteral("top_p"), *options.topP);
    if (request.hasTools()) {
        QJsonArray tools;
        for (const LLMTool& tool : *request.tools)
            tools.append(toolObject(tool));
        body.insert(QStringLiteral("tools"), tools);
    }
    if (options.responseFormat)
        body.insert(QStringLiteral("response_format"), options.responseFormat->toJson());
    if (options.enableThinking)
        body.insert(QStringLiteral("enable_thinking"), *options.enableThinking);
    if (options.enableSearch)
        body.insert(QStringLiteral("enable_search"), *options.enableSearch);
    if (options.searchOptions)
        body.insert(QStringLiteral("search_options"), options.searchOptions->toJson());
    if (options.thinkingBudget)
        body.insert(QStringLiteral("thinking_budget"), *options.thinkingBudget);
    if (options.reasoningEffort)
        body.insert(QStringLiteral("reasoning_effort"), options.reasoningEffort->rawValue());
    if (options.maxCompletionTokens)
        body.insert(QStringLiteral("max_completion_tokens"), *options.maxCompletionTokens);
    if (options.metadata)
        body.insert(QStringLiteral("metadata"), stringMap(*options.metadata));
    if (options.modalities)
        body.insert(QStringLiteral("modalities"), QJsonArray::fromStringList(*options.modalities));
    if (options.audioConfig)
        body.insert(QStringLiteral("audio"), options.audioConfig->toJson());
    if (options.asrOptions)
        body.insert(QStringLiteral("extra_body"),
                    QJsonObject{{QStringLiteral("asr_options"), options.asrOptions->toJson()}});
    if (!m_config.fallbackModels.isEmpty())
        body.insert(QStringLiteral("fallback_models"), QJsonArray::fromStringList(m_config.fallbackModels));
    if (responseDetail)
        body.insert(QStringLiteral("response_detail"),
                    CommonAuth::backendResponseDetailRawValue(*responseDetail));
    return body;
}

} // namespace CommonLLM
