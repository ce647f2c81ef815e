#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/Models/DictionaryEntry.h>

namespace OrvoKeyboard {

DictionaryEntry::DictionaryEntry(QUuid id, QString term, std::optional<QString> source)
    : id(id)
    , term(std::move(term))
    , normalizedTerm(dictionaryNormalized(this->term))
    , createdAt(QDateTime::currentDateTimeUtc())
    , source(std::move(source)) {}

void DictionaryEntry::updateTerm(const QString& newTerm) {
    term = newTerm;
    normalizedTerm = dictionaryNormalized(newTerm);
}

const Entity<DictionaryEntry>& DictionaryEntry::entity() {
    static const Entity<DictionaryEntry> entity(
        QStringLiteral("DictionaryEntry"), {
                                               attribute("id", &DictionaryEntry::id, AttributeFlag::unique),
                                               attribute("term", &DictionaryEntry::term),
                                               attribute("normalizedTerm", &DictionaryEntry::normalizedTerm),
                                               attribute("createdAt", &DictionaryEntry::createdAt),
                                               attribute("source", &DictionaryEntry::source),
                                           });
    return entity;
}

} // namespace OrvoKeyboard
