#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dictionary/DictionaryBudgetViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryEntriesQuery.h>
#include <algorithm>

namespace OrvoKeyboard {

DictionaryBudgetViewModel::DictionaryBudgetViewModel(DictionaryEntriesQuery& entries, QObject* parent)
    : QObject(parent)
    , m_entries(&entries) {
    connect(&entries, &DictionaryEntriesQuery::changed, this, &DictionaryBudgetViewModel::changed);
}

int DictionaryBudgetViewModel::count() const {
    return m_entries ? int(m_entries->count()) : 0;
}

QString DictionaryBudgetViewModel::caption() const {
    return TessimarCore::LocalizedStrings::localized(
        QStringLiteral("budget.total %@ %@"),
        {QString::number(count()), QString::number(AppConfig::dictionaryTermLimit)});
}

double DictionaryBudgetViewModel::fillFraction() const {
    return std::min(1.0, double(count()) / double(AppConfig::dictionaryTermLimit));
}

} // namespace OrvoKeyboard
