#pragma once

#include <Shared/Dictionary/DictionaryImportParseResult.h>
#include <Shared/Dictionary/DictionaryImportPlan.h>

#include <QObject>
#include <QString>
#include <QVariantList>

namespace OrvoKeyboard {

// What an import would do, for the sheet: the headline (terms to add, lines skipped) and the skipped
// details behind a disclosure (terms already present, repeats, terms over the limit, the first five
// invalid lines with their reasons). Empty lines and a CSV header count nowhere. New counts keep the
// disclosure as it is. Main thread.
class DictionaryImportPlanSummaryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasTermsToImport READ hasTermsToImport NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(qint64 skippedTotal READ skippedTotal NOTIFY changed)
    Q_PROPERTY(QString skippedText READ skippedText NOTIFY changed)
    Q_PROPERTY(QString disclosureTitle READ disclosureTitle CONSTANT)
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)
    // Each {"label", "count"}: the existing and repeated terms, those with a count above 0.
    Q_PROPERTY(QVariantList detailLines READ detailLines NOTIFY changed)
    // Empty when no term is over the limit.
    Q_PROPERTY(QString overLimitText READ overLimitText NOTIFY changed)
    // Each {"summary", "rawValue"}: the first five invalid lines.
    Q_PROPERTY(QVariantList invalidLines READ invalidLines NOTIFY changed)

public:
    static constexpr int listedInvalidLines = 5;

    explicit DictionaryImportPlanSummaryViewModel(QObject* parent = nullptr);

    void update(const DictionaryImportPlan& plan, const DictionaryImportParseResult& parseResult);

    bool hasTermsToImport() const { return !m_plan.termsToImport.isEmpty(); }
    QString title() const;
    qint64 skippedTotal() const;
    QString skippedText() const;
    QString disclosureTitle() const;
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    Q_INVOKABLE void toggle() { setExpanded(!m_expanded); }
    QVariantList detailLines() const;
    QString overLimitText() const;
    QVariantList invalidLines() const;

Q_SIGNALS:
    void changed();
    void expandedChanged();

private:
    DictionaryImportPlan m_plan;
    DictionaryImportParseResult m_parseResult;
    bool m_expanded = false;
};

} // namespace OrvoKeyboard
