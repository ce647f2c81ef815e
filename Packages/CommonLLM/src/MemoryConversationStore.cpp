#include <CommonLLM/Conversation.h>
#include <CommonLLM/MemoryConversationStore.h>

#include <algorithm>

namespace CommonLLM {

QCoro::Task<> MemoryConversationStore::save(const Conversation& conversation) {
    ConversationData record = conversation.data();
    m_storage.insert(record.id, std::move(record));
    co_return;
}

QCoro::Task<std::optional<ConversationData>> MemoryConversationStore::load(QString id) {
    const auto found = m_storage.constFind(id);
    if (found == m_storage.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> MemoryConversationStore::remove(QString id) {
    m_storage.remove(id);
    co_return;
}

QCoro::Task<QList<ConversationData>> MemoryConversationStore::listAll() {
    QList<ConversationData> records = m_storage.values();
    std::stable_sort(
        records.begin(), records.end(),
        [](const ConversationData& a, const ConversationData& b) { return a.updatedAt > b.updatedAt; });
    co_return records;
}

QCoro::Task<> MemoryConversationStore::clear() {
    m_storage.clear();
    co_return;
}

} // namespace CommonLLM
