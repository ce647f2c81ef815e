#pragma once

#include <CommonLLM/StreamChunk.h>
#include <CommonLLM/TokenUsage.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>

namespace CommonLLM {

// Reads the server-sent events of a streamed chat-completions answer as its bytes arrive. An event ends at
// two line-feed bytes (a carriage return is not a line end); each complete event is decoded on its own,
// bytes that are not UTF-8 becoming replacement characters, so such a byte costs at most its own event.
// Only "data: " events count (the colon followed by one space); "[DONE]" ends the answer.
class ProxyStreamParser {
public:
    // Every chunk carries `responseId`.
    explicit ProxyStreamParser(QString responseId);

    void append(QByteArrayView bytes);
    // The next chunk of the events received so far; nothing when more bytes are needed. After "[DONE]" it
    // gives the terminal chunk once (the last usage, finish reason stop), then nothing.
    std::optional<StreamChunk> next();

    bool isDone() const { return m_done; }
    // Chunks made from events (the terminal chunk not counted).
    qint64 chunkCount() const { return m_chunkCount; }
    const std::optional<TokenUsage>& lastUsage() const { return m_lastUsage; }

    // One event's data (the text after "data: "): at most one chunk, and the usage it reports.
    static std::pair<std::optional<StreamChunk>, std::optional<TokenUsage>>
    parseStreamChunk(QByteArrayView payload, const QString& responseId);

private:
    const QString m_responseId;
    QByteArray m_buffer;
    // Where the unread events start, and where the search for their end goes on.
    qsizetype m_start = 0;
    qsizetype m_searchFrom = 0;
    qint64 m_chunkCount = 0;
    std::optional<TokenUsage> m_lastUsage;
    bool m_done = false;
    bool m_terminalGiven = false;
};

} // namespace CommonLLM
