#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace AnalyticsKit::ProductionAnalyticsVocabulary {

// What production builds let leave the program. Allow-lists only: whatever is not listed is dropped.
const QSet<QString>& eventNames();
const QSet<QString>& commonParameterKeys();
// Event name to its own keys; an entry replaces the common keys.
const QHash<QString, QSet<QString>>& parameterKeys();
const QSet<QString>& featureNames();
const QSet<QString>& userPropertyKeys();
const QSet<QString>& superPropertyKeys();
const QSet<QString>& flagPropertyKeys();
const QSet<QString>& crashReportTagKeys();
const QSet<QString>& crashReportExtraKeys();
const QSet<QString>& breadcrumbDataKeys();

} // namespace AnalyticsKit::ProductionAnalyticsVocabulary
