#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <Services/HistoryRetryMode.h>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class ModelContainer;
class ModelContext;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// Writes a late server refinement into a saved dictation only while nothing has changed that record, and
// lets a history retry claim a record, which withdraws it from any pending late refinement. Every store
// write runs in a fresh context under the statistics lock, on a worker thread, so the other program
// holding that lock never stalls the event loop, and starts over on the record as stored when a writer
// outside the lock saved it meanwhile (ConflictRetry). Keeps no state.
class BackgroundRefinementHistory {
public:
    BackgroundRefinementHistory() = delete;

    // What a record looked like right after its first save, when it waits for a late refinement.
    struct Receipt {
        QUuid recordID;
        QString accountID;
        QUuid attemptID;
        QString resultID;
        std::optional<QDateTime> updatedAt;
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    // None unless the record carries an account and a complete pending marker.
    static std::optional<Receipt> receipt(const OrvoKeyboard::TranscriptionRecord& record);

    // True when `text` (stored as given) became the record's refined text; false when a rule refused it,
    // which changes nothing. Throws the lock's and the store's errors.
    static QCoro::Task<bool> apply(QString text, Receipt receipt, std::optional<QString> currentAccountID,
                                   std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                                   std::optional<QString> lockURL = std::nullopt);

    // The store step of apply() on `context`, for a caller that holds the statistics lock: the record's
    // rules checked on the record as `context` reads it, then the text written and saved; by the
    // conflict rule, so a record another context saved since the read is read and checked again.
    static bool applyAssumingLock(const QString& text, const Receipt& receipt,
                                  OrvoKeyboard::ModelContext& context);

    // Checks on the stored copy that the record may still be retried in `mode` (RefineRetryError
    // retryUnavailable when not), clears its pending marker, saves it, then reads `record` back (on the
    // caller's thread) from its row as stored then, dropping its unsaved changes, without saving it.
    // Throws the lock's and the store's errors.
    static QCoro::Task<> claimRetry(std::shared_ptr<OrvoKeyboard::TranscriptionRecord> record,
                                    std::shared_ptr<OrvoKeyboard::ModelContext> context,
                                    HistoryRetryMode mode, std::optional<QString> lockURL = std::nullopt);
};

} // namespace OrvoKeyboardHelper
