#pragma once

#include <Shared/Models/HistoryRecordDetailKind.h>
#include <Shared/Models/HistoryRecordDetailMetadataItem.h>

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// A history record decrypted and decoded for its detail sheet and the feedback card.
struct HistoryRecordDetailContent {
    QUuid id;
    // Creation time as a medium date and a short time.
    QString timestamp;
    HistoryRecordDetailKind kind = HistoryRecordDetailKind::transcription;
    std::optional<QString> targetLanguageDisplayName;
    // Trimmed; none when blank.
    std::optional<QString> appName;
    std::optional<QString> duration;
    QString text;
    // Only a successful record's text can be copied.
    bool canCopy = false;
    std::optional<double> durationSeconds;
    // The kept recording's file name, decrypted and trimmed, when it can be played.
    std::optional<QString> audioFilename;

    explicit HistoryRecordDetailContent(const TranscriptionRecord& record);

    QList<HistoryRecordDetailMetadataItem> metadataItems() const;

    friend bool operator==(const HistoryRecordDetailContent&, const HistoryRecordDetailContent&) = default;
};

} // namespace OrvoKeyboard
