#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dictionary/DictionaryImportPlanSummaryViewModel.h>

namespace OrvoKeyboard {

namespace {

QString summaryText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

QString reasonText(DictionaryImportInvalidReason reason) {
    switch (reason) {
    case DictionaryImportInvalidReason::separator:
        return summaryText(QStringLiteral("dictionary.import.invalid.reason.separator"));
    case DictionaryImportInvalidReason::tab:
        return summaryText(QStringLiteral("dictionary.import.invalid.reason.tab"));
    case DictionaryImportInvalidReason::controlCharacter:
        return summaryText(QStringLiteral("dictionary.import.invalid.reason.control"));
    case DictionaryImportInvalidReason::tooLong:
        return summaryText(QStringLiteral("dictionary.import.invalid.reason.tooLong"));
    }
    return {};
}

} // namespace

DictionaryImportPlanSummaryViewModel::DictionaryImportPlanSummaryViewModel(QObject* parent)
    : QObject(parent) {}

void DictionaryImportPlanSummaryViewModel::update(const DictionaryImportPlan& plan,
                                                  const DictionaryImportParseResult& parseResult) {
    m_plan = plan;
    m_parseResult = parseResult;
    Q_EMIT changed();
}

QString DictionaryImportPlanSummaryViewModel::title() const {
    if (hasTermsToImport())
        return TessimarCore::LocalizedStrings::localizedCount(
            QStringLiteral("dictionary.import.summary.readyFormat %@"), m_plan.termsToImport.size(),
            {QString::number(m_plan.termsToImport.size())});
    return summaryText(QStringLiteral("dictionary.import.summary.empty"));
}

qint64 DictionaryImportPlanSummaryViewModel::skippedTotal() const {
    return m_plan.existingCount + m_plan.duplicateCount + m_plan.invalidCount + m_plan.overLimitCount;
}

QString DictionaryImportPlanSummaryViewModel::skippedText() const {
    return summaryText(QStringLiteral("dictionary.import.summary.skippedFormat %@"),
                       {QString::number(skippedTotal())});
}

QString DictionaryImportPlanSummaryViewModel::disclosureTitle() const {
    return summaryText(QStringLiteral("dictionary.import.invalid.title"));
}

void DictionaryImportPlanSummaryViewModel::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    Q_EMIT expandedChanged();
}

QVariantList DictionaryImportPlanSummaryViewModel::detailLines() const {
    QVariantList lines;
    const auto add = [&lines](const char* key, qint64 count) {
        if (count > 0)
            lines.append(QVariantMap{{QStringLiteral("label"), summaryText(QLatin1String(key))},
                                     {QStringLiteral("count"), count}});
    };
    add("dictionary.import.summary.existing", m_plan.existingCount);
    add("dictionary.import.summary.duplicate", m_plan.duplicateCount);
    return lines;
}

QString DictionaryImportPlanSummaryViewModel::overLimitText() const {
    if (m_plan.overLimitCount <= 0)
        return {};
    return summaryText(QStringLiteral("dictionary.import.invalid.overLimitFormat %@"),
                       {QString::number(m_plan.overLimitCount)});
}

QVariantList DictionaryImportPlanSummaryViewModel::invalidLines() const {
    QVariantList lines;
    for (const DictionaryImportInvalidLine& line : m_parseResult.invalidLines.first(
             std::min<qsizetype>(listedInvalidLines, m_parseResult.invalidLines.size())))
        lines.append(QVariantMap{{QStringLiteral("summary"),
                                  summaryText(QStringLiteral("dictionary.import.invalid.lineFormat %@ %@"),
                                              {QString::number(line.lineNumber), reasonText(line.reason)})},
                                 {QStringLiteral("rawValue"), line.rawValue}});
    return lines;
}

} // namespace OrvoKeyboard
