#pragma once

#include <Shared/Models/DictionaryEntry.h>

#include <QList>
#include <QObject>

#include <memory>

namespace OrvoKeyboard {

class ModelContainer;

// Every dictionary entry, kept current: fetched again whenever a context on the same container saves
// DictionaryEntry rows. Each fetch runs in a context of its own, since a context hands back an object it
// already tracks as it is, stale or not; the list holds copies, so no context is kept holding them. A
// fetch that fails keeps the last list. In the store's order. Main thread.
class DictionaryEntriesQuery : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ countValue NOTIFY changed)

public:
    explicit DictionaryEntriesQuery(std::shared_ptr<ModelContainer> container, QObject* parent = nullptr);

    const std::shared_ptr<ModelContainer>& container() const { return m_container; }
    const QList<DictionaryEntry>& entries() const { return m_entries; }
    qsizetype count() const { return m_entries.size(); }

    void refetch();

Q_SIGNALS:
    void changed();

private:
    int countValue() const { return int(m_entries.size()); }

    std::shared_ptr<ModelContainer> m_container;
    QList<DictionaryEntry> m_entries;
};

} // namespace OrvoKeyboard
