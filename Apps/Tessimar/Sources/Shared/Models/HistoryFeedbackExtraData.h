#pragma once

#include <Shared/Models/FeedbackMetadataPolicy.h>

#include <QMap>
#include <QString>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// What feedback about one history record carries besides the user's words, as flat text keys and values.
// Both decrypt and decode the record's payloads; neither changes the record.

// Record-level facts and the decoded session diagnostics under their feedback keys.
QMap<QString, QString> feedbackDiagnosticsFields(const TranscriptionRecord& record);
// The extra data sent with feedback about the record: an allow-list of it under the production policy, the
// full diagnostics under the developer one; transcript texts only when asked.
QMap<QString, QString> historyFeedbackExtraData(const TranscriptionRecord& record,
                                                FeedbackMetadataPolicy policy, bool includeTranscript);

} // namespace OrvoKeyboard
