#pragma once

#include <CommonLLM/ConversationData.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace CommonLLM {

class Conversation;

// Where conversation snapshots are kept.
class ConversationStore {
public:
    virtual ~ConversationStore() = default;

    virtual QCoro::Task<> save(const Conversation& conversation) = 0;
    virtual QCoro::Task<std::optional<ConversationData>> load(QString id) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
    virtual QCoro::Task<QList<ConversationData>> listAll() = 0;
    virtual QCoro::Task<> clear() = 0;
};

} // namespace CommonLLM
