#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace OrvoKeyboard {

class DictionaryEntriesQuery;

// The gauge of the dictionary page's header: the number of terms against the budget of
// AppConfig::dictionaryTermLimit, as a caption and a fill fraction capped at 1. Nothing shows for an empty
// dictionary. Follows the live query. Main thread.
class DictionaryBudgetViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(double fillFraction READ fillFraction NOTIFY changed)

public:
    explicit DictionaryBudgetViewModel(DictionaryEntriesQuery& entries, QObject* parent = nullptr);

    int count() const;
    bool isShown() const { return count() > 0; }
    QString caption() const;
    double fillFraction() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<DictionaryEntriesQuery> m_entries;
};

} // namespace OrvoKeyboard
