#pragma once

#include <Shared/Services/PersonalDataSync/JSONValue.h>

#include <QHash>
#include <QSet>
#include <QString>

namespace OrvoKeyboard {

// The replicated personal dictionary: an observed-remove set keyed by normalised term, with the winning
// addition (spelling and time) of each key and the latest deletion time of each deleted key. Two devices
// merge their sets without an arbiter. Timestamps are the sync's millisecond texts, compared as text. A
// plain value; safe to copy between threads.
class DictionaryORSet {
public:
    struct AddedEntry {
        QString term;
        QString addedAt;
        friend bool operator==(const AddedEntry&, const AddedEntry&) = default;
    };

    QHash<QString, AddedEntry> added;
    QHash<QString, QString> removed;

    // A key is live when it was added and has no tombstone, or one strictly older than its addition: a
    // deletion at the same instant wins.
    QSet<QString> liveKeys() const;

    // {"added": {key: {"term", "addedAt"}}, "removed": {key: time}}; every entry, live or not.
    JSONValue toJSONObject() const;
    // Reads the wire form. Throws CommonKit::DecodingError when the value is not an object; a malformed
    // added entry is dropped with a warning, a malformed tombstone silently. Times are normalised.
    static DictionaryORSet fromJSONObject(const JSONValue& value);

    // The join of two replicas: the later addition and the later deletion of each key. On equal addition
    // times the first argument's entry (its spelling) stays, so the merge is commutative but for that tie.
    static DictionaryORSet merge(const DictionaryORSet& a, const DictionaryORSet& b);

    friend bool operator==(const DictionaryORSet&, const DictionaryORSet&) = default;
};

} // namespace OrvoKeyboard
