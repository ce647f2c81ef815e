#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <Models/EditDetectionEvent.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
struct CorrectionQueueItem;
class ModelContainer;
class ModelContext;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// Consumes what the edit tracker saw in a field after an insertion: decides what the user did to the
// inserted text, reports it, writes the verdict onto the dictation's record and, when the auto-dictionary
// switch allows it, queues the user's version as a correction. One store context per event; main thread.
class EditDetectionHandler {
public:
    enum class Outcome { extracted, notExtracted, rejected, failed };

    using AnalyticsTracker = std::function<void(const QString& event, const QVariantMap& parameters)>;

    // `autoDictionaryEnabled` defaults to the program's switch (off); `now` is the handler's clock.
    EditDetectionHandler(std::shared_ptr<OrvoKeyboard::ModelContainer> modelContainer,
                         AnalyticsTracker analyticsTracker = {},
                         std::function<bool()> autoDictionaryEnabled = {},
                         std::function<QDateTime()> now = {});

    void handle(const EditDetectionEvent& event) const;

    static Outcome classify(const EditDetectionEvent& event);
    // "EXTRACTED", "NOT_EXTRACTED", "REJECTED", "FAILED".
    static QString wireText(Outcome outcome);

    static constexpr qint64 pendingRecordSeconds = 60;
    static constexpr qint64 duplicateSeconds = 300;
    static constexpr qsizetype contextCharacters = 20;
    static constexpr qsizetype maximumRefinedCharacters = 512;
    static constexpr qsizetype maximumSpanCharacters = 256;

private:
    struct Lengths {
        qsizetype original = 0;
        std::optional<qsizetype> edited;
    };

    void emitAnalytics(Outcome outcome, const EditDetectionEvent& event, const Lengths& lengths) const;
    std::shared_ptr<OrvoKeyboard::TranscriptionRecord> fetchRecord(const EditDetectionEvent& event,
                                                                   OrvoKeyboard::ModelContext& context) const;
    void persist(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                 const EditDetectionEvent& event, OrvoKeyboard::ModelContext& context, Outcome outcome,
                 const Lengths& lengths) const;
    // Fills the verdict's extraction fields (`record`, when there is one) and answers the correction to
    // queue, if any.
    std::shared_ptr<OrvoKeyboard::CorrectionQueueItem>
    applyExtractionPipeline(OrvoKeyboard::TranscriptionRecord* record, const EditDetectionEvent& event,
                            OrvoKeyboard::ModelContext& context, const Lengths& lengths) const;
    // Writes the reason onto the record, reports it when `reported`, logs `line`.
    void stopPipeline(OrvoKeyboard::TranscriptionRecord* record, const QString& reason, bool reported,
                      const QString& line) const;
    // Writes the verdict's fields and queues `item` onto the record as stored (ConflictRetry): nothing
    // when the record is gone, or, for a `pending` record, took another verdict meanwhile.
    void writeVerdict(const OrvoKeyboard::TranscriptionRecord& verdict,
                      const std::shared_ptr<OrvoKeyboard::CorrectionQueueItem>& item, bool pending,
                      OrvoKeyboard::ModelContext& context) const;
    void queueWithoutRecord(const std::shared_ptr<OrvoKeyboard::CorrectionQueueItem>& item,
                            OrvoKeyboard::ModelContext& context) const;
    bool recentDuplicateExists(const QString& refinedText, const QString& span,
                               OrvoKeyboard::ModelContext& context) const;
    void track(const QString& event, const QVariantMap& parameters) const;

    std::shared_ptr<OrvoKeyboard::ModelContainer> m_modelContainer;
    AnalyticsTracker m_analyticsTracker;
    std::function<bool()> m_autoDictionaryEnabled;
    std::function<QDateTime()> m_now;
};

} // namespace OrvoKeyboardHelper
