#pragma once

#include <QString>

namespace OrvoKeyboard::SharedStatsKeys {

// The usage counters in the shared settings, written by both programs under the statistics lock.
inline const QString aggregateRevision = QStringLiteral("stats.aggregateRevision");
inline const QString totalRecordingTime = QStringLiteral("stats.totalRecordingTime");
inline const QString totalWordCount = QStringLiteral("stats.totalWordCount");
inline const QString totalTranscriptions = QStringLiteral("stats.totalTranscriptions");
inline const QString timeSavedMinutes = QStringLiteral("stats.timeSavedMinutes");
inline const QString dictationRecordingTime = QStringLiteral("stats.dictation.totalRecordingTime");
inline const QString dictationWordCount = QStringLiteral("stats.dictation.totalWordCount");
inline const QString dictationTranscriptions = QStringLiteral("stats.dictation.totalTranscriptions");
inline const QString dictationTimeSavedMinutes = QStringLiteral("stats.dictation.timeSavedMinutes");

} // namespace OrvoKeyboard::SharedStatsKeys
