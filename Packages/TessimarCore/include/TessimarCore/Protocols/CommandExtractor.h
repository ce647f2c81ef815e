#pragma once

#include <TessimarCore/Protocols/IntentResult.h>

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QString>

namespace TessimarCore {

// Decides whether an utterance is an editing command or dictated content.
class CommandExtractor {
public:
    virtual ~CommandExtractor() = default;

    virtual QCoro::Task<IntentResult> extractIntent(QString utterance) = 0;
    virtual QList<QLocale> supportedLocales() const = 0;
    virtual QLocale currentLocale() const = 0;
    virtual void setCurrentLocale(const QLocale& locale) = 0;
};

} // namespace TessimarCore
