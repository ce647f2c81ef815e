#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <Shared/Services/PersonalDataSync/DictionaryORSet.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory& dictionaryORSetLog() {
    static const CommonKit::LogCategory dictionary{QStringLiteral("PersonalDataSync.Dictionary")};
    return dictionary;
}

std::optional<DictionaryORSet::AddedEntry> readAddedEntry(const JSONValue& value) {
    const JSONValue::Object* object = value.object();
    if (!object || object->empty())
        return std::nullopt;
    const auto term = object->find(QStringLiteral("term"));
    const auto addedAt = object->find(QStringLiteral("addedAt"));
    if (term == object->end() || addedAt == object->end() || !term->second.string() ||
        !addedAt->second.string())
        return std::nullopt;
    return DictionaryORSet::AddedEntry{*term->second.string(),
                                       SyncTimestamp::normalizeISO8601(*addedAt->second.string())};
}

} // namespace

QSet<QString> DictionaryORSet::liveKeys() const {
    QSet<QString> live;
    live.reserve(added.size());
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const auto tombstone = removed.constFind(it.key());
        if (tombstone == removed.cend() || SyncTimestamp::textLess(*tombstone, it->addedAt))
            live.insert(it.key());
    }
    return live;
}

JSONValue DictionaryORSet::toJSONObject() const {
    JSONValue::Object addedObject;
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        addedObject.emplace(it.key(), JSONValue::Object{{QStringLiteral("addedAt"), it->addedAt},
                                                        {QStringLiteral("term"), it->term}});
    JSONValue::Object removedObject;
    for (auto it = removed.cbegin(); it != removed.cend(); ++it)
        removedObject.emplace(it.key(), *it);
    return JSONValue::Object{{QStringLiteral("added"), std::move(addedObject)},
                             {QStringLiteral("removed"), std::move(removedObject)}};
}

DictionaryORSet DictionaryORSet::fromJSONObject(const JSONValue& value) {
    const JSONValue::Object* object = value.object();
    if (!object)
        throw CommonKit::DecodingError(QStringLiteral("DictionaryORSet: expected object, got ") +
                                       JSONValue::kindName(value.kind()));
    DictionaryORSet set;
    const auto addedMember = object->find(QStringLiteral("added"));
    if (addedMember != object->end() && addedMember->second.object()) {
        for (const auto& [key, entry] : *addedMember->second.object()) {
            if (auto read = readAddedEntry(entry))
                set.added.insert(key, std::move(*read));
            else // The key is the user's own term: it stays out of the log.
                CommonKit::logWarning(QStringLiteral("Dropping malformed added entry"), dictionaryORSetLog());
        }
    }
    const auto removedMember = object->find(QStringLiteral("removed"));
    if (removedMember != object->end() && removedMember->second.object()) {
        for (const auto& [key, time] : *removedMember->second.object())
            if (const QString* text = time.string())
                set.removed.insert(key, SyncTimestamp::normalizeISO8601(*text));
    }
    return set;
}

DictionaryORSet DictionaryORSet::merge(const DictionaryORSet& a, const DictionaryORSet& b) {
    DictionaryORSet result = a;
    for (auto it = b.added.cbegin(); it != b.added.cend(); ++it) {
        auto mine = result.added.find(it.key());
        if (mine == result.added.end())
            result.added.insert(it.key(), *it);
        else if (SyncTimestamp::textLess(mine->addedAt, it->addedAt))
            *mine = *it;
    }
    for (auto it = b.removed.cbegin(); it != b.removed.cend(); ++it) {
        auto mine = result.removed.find(it.key());
        if (mine == result.removed.end())
            result.removed.insert(it.key(), *it);
        else if (SyncTimestamp::textLess(*mine, *it))
            *mine = *it;
    }
    return result;
}

} // namespace OrvoKeyboard
