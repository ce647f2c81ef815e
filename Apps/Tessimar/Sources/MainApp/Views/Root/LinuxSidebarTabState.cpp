#include <MainApp/Views/Root/LinuxSidebarTabState.h>

namespace OrvoKeyboard {

namespace {

template <typename Value, typename Signal>
void assign(LinuxSidebarTabState& state, Value& field, const Value& value, Signal changed) {
    if (field == value)
        return;
    field = value;
    Q_EMIT(state.*changed)();
}

} // namespace

LinuxSidebarTabState::LinuxSidebarTabState(QDateTime now, QObject* parent)
    : QObject(parent)
    , m_dashboardChartDate(std::move(now)) {}

void LinuxSidebarTabState::setDashboardChartDate(const QDateTime& date) {
    assign(*this, m_dashboardChartDate, date, &LinuxSidebarTabState::dashboardChartDateChanged);
}

void LinuxSidebarTabState::setHistorySearchText(const QString& text) {
    assign(*this, m_historySearchText, text, &LinuxSidebarTabState::historySearchTextChanged);
}

void LinuxSidebarTabState::setDictionarySelectedTab(DictionaryProfileHelper::Tab tab) {
    assign(*this, m_dictionarySelectedTab, tab, &LinuxSidebarTabState::dictionarySelectedTabChanged);
}

void LinuxSidebarTabState::setDictionarySearchText(const QString& text) {
    assign(*this, m_dictionarySearchText, text, &LinuxSidebarTabState::dictionarySearchTextChanged);
}

void LinuxSidebarTabState::setDictionaryPackageSearchText(const QString& text) {
    assign(*this, m_dictionaryPackageSearchText, text,
           &LinuxSidebarTabState::dictionaryPackageSearchTextChanged);
}

QString LinuxSidebarTabState::dictionarySelectedTabRawValue() const {
    return DictionaryProfileHelper::rawValue(m_dictionarySelectedTab);
}

void LinuxSidebarTabState::setDictionarySelectedTabRawValue(const QString& rawValue) {
    if (const auto tab = DictionaryProfileHelper::tabFromRawValue(rawValue))
        setDictionarySelectedTab(*tab);
}

} // namespace OrvoKeyboard
