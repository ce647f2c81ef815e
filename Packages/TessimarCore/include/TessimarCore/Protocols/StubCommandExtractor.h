#pragma once

#include <TessimarCore/Protocols/CommandExtractor.h>

namespace TessimarCore {

// A command extractor by keyword: the first command whose keyword (English or Chinese) occurs in the
// utterance, else content. Never ambiguous, never fails; the locale is not consulted.
class StubCommandExtractor final : public CommandExtractor {
public:
    QCoro::Task<IntentResult> extractIntent(QString utterance) override;
    static IntentResult intentOf(const QString& utterance);

    QList<QLocale> supportedLocales() const override { return m_supportedLocales; }
    void setSupportedLocales(QList<QLocale> locales) { m_supportedLocales = std::move(locales); }
    QLocale currentLocale() const override { return m_currentLocale; }
    void setCurrentLocale(const QLocale& locale) override { m_currentLocale = locale; }

private:
    QList<QLocale> m_supportedLocales{QLocale(QStringLiteral("en")), QLocale(QStringLiteral("zh_Hans"))};
    QLocale m_currentLocale;
};

} // namespace TessimarCore
