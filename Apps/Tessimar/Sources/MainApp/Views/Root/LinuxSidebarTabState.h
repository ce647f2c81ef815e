#pragma once

#include <Shared/Charts/ChartDataSource.h>
#include <Shared/Dictionary/DictionaryProfileHelper.h>

#include <QDateTime>
#include <QObject>
#include <QString>

namespace OrvoKeyboard {

// What the pages keep while the user switches between them, for one signed-in account: the dashboard
// chart's data and day, the history search and the dictionary's tab and searches. The root view replaces the
// whole state when the account changes or signs out, so nothing of one account reaches the next.
// Assigning the current value again notifies nobody. Main thread only.
class LinuxSidebarTabState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime dashboardChartDate READ dashboardChartDate WRITE setDashboardChartDate NOTIFY
                   dashboardChartDateChanged)
    Q_PROPERTY(QString historySearchText READ historySearchText WRITE setHistorySearchText NOTIFY
                   historySearchTextChanged)
    Q_PROPERTY(QString dictionarySelectedTab READ dictionarySelectedTabRawValue WRITE
                   setDictionarySelectedTabRawValue NOTIFY dictionarySelectedTabChanged)
    Q_PROPERTY(QString dictionarySearchText READ dictionarySearchText WRITE setDictionarySearchText NOTIFY
                   dictionarySearchTextChanged)
    Q_PROPERTY(QString dictionaryPackageSearchText READ dictionaryPackageSearchText WRITE
                   setDictionaryPackageSearchText NOTIFY dictionaryPackageSearchTextChanged)

public:
    // The chart starts on `now`.
    explicit LinuxSidebarTabState(QDateTime now = QDateTime::currentDateTimeUtc(), QObject* parent = nullptr);

    ChartDataSource* dashboardChartDataSource() { return &m_dashboardChartDataSource; }
    QDateTime dashboardChartDate() const { return m_dashboardChartDate; }
    void setDashboardChartDate(const QDateTime& date);
    QString historySearchText() const { return m_historySearchText; }
    void setHistorySearchText(const QString& text);
    DictionaryProfileHelper::Tab dictionarySelectedTab() const { return m_dictionarySelectedTab; }
    void setDictionarySelectedTab(DictionaryProfileHelper::Tab tab);
    QString dictionarySearchText() const { return m_dictionarySearchText; }
    void setDictionarySearchText(const QString& text);
    QString dictionaryPackageSearchText() const { return m_dictionaryPackageSearchText; }
    void setDictionaryPackageSearchText(const QString& text);

Q_SIGNALS:
    void dashboardChartDateChanged();
    void historySearchTextChanged();
    void dictionarySelectedTabChanged();
    void dictionarySearchTextChanged();
    void dictionaryPackageSearchTextChanged();

private:
    QString dictionarySelectedTabRawValue() const;
    // A raw value that names no tab changes nothing.
    void setDictionarySelectedTabRawValue(const QString& rawValue);

    ChartDataSource m_dashboardChartDataSource;
    QDateTime m_dashboardChartDate;
    QString m_historySearchText;
    DictionaryProfileHelper::Tab m_dictionarySelectedTab = DictionaryProfileHelper::Tab::myWords;
    QString m_dictionarySearchText;
    QString m_dictionaryPackageSearchText;
};

} // namespace OrvoKeyboard
