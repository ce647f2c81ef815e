#pragma once

#include <CommonLLM/ConversationStore.h>

#include <QHash>

namespace CommonLLM {

// Conversation snapshots in memory, for the life of the store. Main thread only; nothing ever fails.
// Each save stamps the record with the time of that save.
class MemoryConversationStore final : public ConversationStore {
public:
    QCoro::Task<> save(const Conversation& conversation) override;
    QCoro::Task<std::optional<ConversationData>> load(QString id) override;
    QCoro::Task<> remove(QString id) override;
    // Newest update first.
    QCoro::Task<QList<ConversationData>> listAll() override;
    QCoro::Task<> clear() override;

    qsizetype count() const { return m_storage.size(); }
    bool isEmpty() const { return m_storage.isEmpty(); }
    bool exists(const QString& id) const { return m_storage.contains(id); }

private:
    QHash<QString, ConversationData> m_storage;
};

} // namespace CommonLLM
