#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// One row under a history record's text in its detail sheet.
struct HistoryRecordDetailMetadataItem {
    // The row's key: "timestamp", "type", "targetLanguage", "app" or "duration".
    QString id;
    // A symbol name; none for the timestamp.
    std::optional<QString> icon;
    QString text;

    friend bool operator==(const HistoryRecordDetailMetadataItem&,
                           const HistoryRecordDetailMetadataItem&) = default;
};

} // namespace OrvoKeyboard
