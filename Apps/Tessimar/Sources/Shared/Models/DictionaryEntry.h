#pragma once

#include <Shared/Persistence/Entity.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// One custom term of the user's dictionary, in the personal store.
struct DictionaryEntry {
    QUuid id;
    // As the user wrote it (outer white space trimmed by the caller).
    QString term;
    // Always dictionaryNormalized(term) after a write through this type.
    QString normalizedTerm;
    QDateTime createdAt;
    // "manual" for every term this system writes; absent on entries from before the field existed.
    std::optional<QString> source;

    DictionaryEntry() = default;
    DictionaryEntry(QUuid id, QString term, std::optional<QString> source);

    void updateTerm(const QString& newTerm);

    static const Entity<DictionaryEntry>& entity();
};

} // namespace OrvoKeyboard
