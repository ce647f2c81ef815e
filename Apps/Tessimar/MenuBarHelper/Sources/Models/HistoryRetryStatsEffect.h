#pragma once

#include <Models/HistoryStatsContribution.h>
#include <variant>

namespace OrvoKeyboardHelper {

// How the shared usage statistics change because a retry changed one record.
struct HistoryRetryStatsEffect {
    // The record did not count before and counts now.
    struct AddSuccessfulRecord {
        HistoryStatsContribution contribution;
        friend bool operator==(const AddSuccessfulRecord&, const AddSuccessfulRecord&) = default;
    };
    // The record counted before and no longer does.
    struct RemoveSuccessfulRecord {
        HistoryStatsContribution contribution;
        friend bool operator==(const RemoveSuccessfulRecord&, const RemoveSuccessfulRecord&) = default;
    };
    // The record counted before and still counts.
    struct ReplaceSuccessfulRecord {
        HistoryStatsContribution oldContribution;
        HistoryStatsContribution newContribution;
        friend bool operator==(const ReplaceSuccessfulRecord&, const ReplaceSuccessfulRecord&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    std::variant<None, AddSuccessfulRecord, RemoveSuccessfulRecord, ReplaceSuccessfulRecord> change;

    friend bool operator==(const HistoryRetryStatsEffect&, const HistoryRetryStatsEffect&) = default;
};

} // namespace OrvoKeyboardHelper
