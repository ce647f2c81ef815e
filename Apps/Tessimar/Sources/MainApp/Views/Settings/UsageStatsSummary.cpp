#include <Shared/Statistics/StatsFormatter.h>
#include <Shared/Statistics/StatsService.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QStringList>

#include <MainApp/Views/Settings/UsageStatsSummary.h>

namespace OrvoKeyboard {

UsageStatsSummary::UsageStatsSummary(StatsService* stats, QObject* parent)
    : QObject(parent)
    , m_stats(stats) {
    if (!m_stats)
        return;
    for (const auto signal :
         {&StatsService::lifetimeTotalWordCountChanged, &StatsService::lifetimeTotalTranscriptionsChanged,
          &StatsService::lifetimeDictationWordCountChanged,
          &StatsService::lifetimeDictationTranscriptionsChanged})
        connect(m_stats, signal, this, &UsageStatsSummary::changed);
}

QString UsageStatsSummary::formatWords(qint64 count) {
    // The figure and its unit, apart.
    QStringList parts;
    for (const FormattedTime::Component& component : StatsFormatter::formatWordCount(count).components)
        parts.append(component.value);
    return parts.join(QLatin1Char(' '));
}

QString UsageStatsSummary::formatCount(qint64 count) {
    return QString::number(count) + QLatin1Char(' ') +
           TessimarCore::LocalizedStrings::localizedCount(QStringLiteral("settings.usage.times"), count);
}

QString UsageStatsSummary::dictationWords() const {
    return formatWords(m_stats ? m_stats->lifetimeDictationWordCount() : 0);
}

QString UsageStatsSummary::dictationCount() const {
    return formatCount(m_stats ? m_stats->lifetimeDictationTranscriptions() : 0);
}

QString UsageStatsSummary::editWords() const {
    return formatWords(
        m_stats ? remainder(m_stats->lifetimeTotalWordCount(), m_stats->lifetimeDictationWordCount()) : 0);
}

QString UsageStatsSummary::editCount() const {
    return formatCount(m_stats ? remainder(m_stats->lifetimeTotalTranscriptions(),
                                           m_stats->lifetimeDictationTranscriptions())
                               : 0);
}

QString UsageStatsSummary::totalWords() const {
    return formatWords(m_stats ? m_stats->lifetimeTotalWordCount() : 0);
}

} // namespace OrvoKeyboard
