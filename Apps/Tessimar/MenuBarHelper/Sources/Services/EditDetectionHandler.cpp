#include "EditDetectionHandler.h"

#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/CorrectionQueueItem.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>

#include <Models/UserCharacters.h>
#include <Services/ChangeRegionExtractor.h>
#include <Services/CorrectionExtractor.h>
#include <Services/PrivacyGate.h>

namespace OrvoKeyboardHelper {

namespace {

using OrvoKeyboard::CorrectionQueueItem;
using OrvoKeyboard::FetchDescriptor;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::Predicate;
using OrvoKeyboard::TranscriptionRecord;

const CommonKit::LogCategory editDetectionHandlerLog{QStringLiteral("EditDetection")};
const CommonKit::LogCategory traceCategory{QStringLiteral("EditTrace")};

// Containment and the first occurrence are decided on the canonical composed forms.
QString canonical(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

QString normalized(const QString& text) {
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar(0x00A0), QLatin1Char(' '));
    return canonical(result.trimmed());
}

// Code-unit index of the first occurrence; an empty needle is never found.
qsizetype firstOccurrence(const QString& haystack, const QString& needle) {
    return needle.isEmpty() ? -1 : haystack.indexOf(needle);
}

bool editTextIsEmpty(const std::optional<QString>& value) {
    return !value || value->isEmpty();
}

QString editFlag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool isWholesaleRejection(const QString& finalText, const QString& refinedText,
                          const std::optional<QString>& baseline) {
    if (!baseline)
        return false;
    QString base = canonical(*baseline);
    const QString refined = canonical(refinedText);
    const qsizetype at = firstOccurrence(base, refined);
    if (at < 0)
        return false;
    return normalized(base.remove(at, refined.size())) == normalized(finalText);
}

} // namespace

EditDetectionHandler::EditDetectionHandler(std::shared_ptr<OrvoKeyboard::ModelContainer> modelContainer,
                                           AnalyticsTracker analyticsTracker,
                                           std::function<bool()> autoDictionaryEnabled,
                                           std::function<QDateTime()> now)
    : m_modelContainer(std::move(modelContainer))
    , m_analyticsTracker(std::move(analyticsTracker))
    , m_autoDictionaryEnabled(autoDictionaryEnabled
                                  ? std::move(autoDictionaryEnabled)
                                  : std::function<bool()>(&OrvoKeyboard::AppConfig::autoDictionaryEnabled))
    , m_now(now ? std::move(now) : std::function<QDateTime()>(&QDateTime::currentDateTimeUtc)) {}

QString EditDetectionHandler::wireText(Outcome outcome) {
    switch (outcome) {
    case Outcome::extracted:
        return QStringLiteral("EXTRACTED");
    case Outcome::notExtracted:
        return QStringLiteral("NOT_EXTRACTED");
    case Outcome::rejected:
        return QStringLiteral("REJECTED");
    case Outcome::failed:
        return QStringLiteral("FAILED");
    }
    return QStringLiteral("FAILED");
}

EditDetectionHandler::Outcome EditDetectionHandler::classify(const EditDetectionEvent& event) {
    if (event.isolatedInsertedSpan)
        return normalized(*event.isolatedInsertedSpan) == normalized(event.refinedText)
                   ? Outcome::notExtracted
                   : Outcome::extracted;
    if (!event.finalText)
        return Outcome::failed;
    if (firstOccurrence(normalized(*event.finalText), normalized(event.refinedText)) >= 0)
        return Outcome::notExtracted;
    if (isWholesaleRejection(*event.finalText, event.refinedText, event.baselineFieldContent))
        return Outcome::rejected;
    return Outcome::extracted;
}

void EditDetectionHandler::handle(const EditDetectionEvent& event) const {
    const Lengths lengths{CommonKit::graphemeCount(event.refinedText),
                          event.finalText ? std::optional(CommonKit::graphemeCount(*event.finalText))
                                          : std::nullopt};
    const Outcome outcome = classify(event);
    emitAnalytics(outcome, event, lengths);
    const QString traceTag = CommonKit::uuidText(event.sessionId).left(8);
    ModelContext context(m_modelContainer);
    const std::shared_ptr<TranscriptionRecord> record = fetchRecord(event, context);
    const bool hasDbApp = record && record->appName;
    const bool hasDbBundle = record && record->appBundleId;
    const bool appContextMatches = record && record->appBundleId && event.sourceBundleId &&
                                   *record->appBundleId == *event.sourceBundleId;
    persist(record, event, context, outcome, lengths);
    CommonKit::logInfo(
        QStringLiteral("[s=%1] HANDLED outcome=%2 reason=%3 matched=%4 appContextMatches=%5 hasDbApp=%6 "
                       "hasDbBundle=%7 hasSrcApp=%8 hasSrcBundle=%9 refinedChars=%10 finalChars=%11")
            .arg(traceTag, wireText(outcome), editStopReasonRawValue(event.stopReason),
                 editFlag(record != nullptr), editFlag(appContextMatches), editFlag(hasDbApp),
                 editFlag(hasDbBundle), editFlag(event.sourceAppName.has_value()),
                 editFlag(event.sourceBundleId.has_value()))
            .arg(event.refinedText.size())
            .arg(event.finalText ? event.finalText->size() : 0),
        traceCategory);
}

void EditDetectionHandler::track(const QString& event, const QVariantMap& parameters) const {
    if (m_analyticsTracker)
        m_analyticsTracker(event, parameters);
}

void EditDetectionHandler::emitAnalytics(Outcome outcome, const EditDetectionEvent& event,
                                         const Lengths& lengths) const {
    QVariantMap parameters{
        {QStringLiteral("status"), wireText(outcome)},
        {QStringLiteral("stop_reason"), editStopReasonRawValue(event.stopReason)},
        {QStringLiteral("original_length"), qint64(lengths.original)},
        {QStringLiteral("any_change"), outcome == Outcome::extracted || outcome == Outcome::rejected}};
    if (lengths.edited) {
        parameters.insert(QStringLiteral("edited_length"), qint64(*lengths.edited));
        parameters.insert(QStringLiteral("length_ratio"),
                          lengths.original < 1 ? 1.0 : double(*lengths.edited) / double(lengths.original));
    }
    track(QStringLiteral("dictation_edited"), parameters);
}

std::shared_ptr<TranscriptionRecord> EditDetectionHandler::fetchRecord(const EditDetectionEvent& event,
                                                                       ModelContext& context) const {
    if (event.recordID) {
        FetchDescriptor<TranscriptionRecord> descriptor;
        descriptor.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(*event.recordID));
        descriptor.fetchLimit = 1;
        try {
            const auto records = context.fetch(descriptor);
            return records.empty() ? nullptr : records.front();
        } catch (const std::exception& error) {
            CommonKit::logError(QStringLiteral("EditDetection: record fetch by ID failed: ") +
                                    CommonKit::describeError(error),
                                editDetectionHandlerLog);
            return nullptr;
        }
    }
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate =
        Predicate::equal(QStringLiteral("refinedText"), event.refinedText) &&
        Predicate::compare(QStringLiteral("createdAt"), Predicate::Comparison::greaterOrEqual,
                           m_now().addSecs(-pendingRecordSeconds));
    descriptor.sortBy = {{QStringLiteral("createdAt"), false}};
    descriptor.fetchLimit = 8;
    try {
        for (const auto& record : context.fetch(descriptor)) {
            if (editTextIsEmpty(record->editedText) && editTextIsEmpty(record->editedTextStatus))
                return record;
        }
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("EditDetection: record fetch failed: ") +
                                CommonKit::describeError(error),
                            editDetectionHandlerLog);
    }
    return nullptr;
}

void EditDetectionHandler::persist(const std::shared_ptr<TranscriptionRecord>& record,
                                   const EditDetectionEvent& event, ModelContext& context, Outcome outcome,
                                   const Lengths& lengths) const {
    const QString reason = editStopReasonRawValue(event.stopReason);
    if (outcome == Outcome::failed) {
        CommonKit::logInfo(QStringLiteral("EditDetection: window failed (reason=%1, origChars=%2)")
                               .arg(reason)
                               .arg(lengths.original),
                           editDetectionHandlerLog);
        return;
    }
    if (!record) {
        if (outcome == Outcome::extracted)
            queueWithoutRecord(applyExtractionPipeline(nullptr, event, context, lengths), context);
        else
            CommonKit::logInfo(
                QStringLiteral("EditDetection: %1 (no record; reason=%2)").arg(wireText(outcome), reason),
                editDetectionHandlerLog);
        return;
    }
    // The verdict is decided once, on the record as read, and then written onto the record as stored.
    TranscriptionRecord verdict(*record);
    verdict.updatedAt = m_now();
    verdict.editedTextStatus = wireText(outcome);
    std::shared_ptr<CorrectionQueueItem> item;
    if (outcome == Outcome::notExtracted)
        CommonKit::logInfo(QStringLiteral("EditDetection: NOT_EXTRACTED (reason=%1, chars=%2)")
                               .arg(reason)
                               .arg(lengths.original),
                           editDetectionHandlerLog);
    else if (outcome == Outcome::rejected)
        CommonKit::logInfo(QStringLiteral("EditDetection: REJECTED (reason=%1, origChars=%2, finalChars=%3)")
                               .arg(reason)
                               .arg(lengths.original)
                               .arg(lengths.edited.value_or(0)),
                           editDetectionHandlerLog);
    else
        item = applyExtractionPipeline(&verdict, event, context, lengths);
    try {
        writeVerdict(verdict, item, !event.recordID, context);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("EditDetection: save failed: ") + CommonKit::describeError(error),
                            editDetectionHandlerLog);
    }
}

void EditDetectionHandler::writeVerdict(const TranscriptionRecord& verdict,
                                        const std::shared_ptr<CorrectionQueueItem>& item, bool pending,
                                        ModelContext& context) const {
    // The late refinement and the recording's backfill may save the record meanwhile, from other
    // contexts.
    const bool written = OrvoKeyboard::ConflictRetry::write(
        context, QStringLiteral("Edit verdict of history record ") + CommonKit::uuidText(verdict.id), [&] {
            FetchDescriptor<TranscriptionRecord> byID;
            byID.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(verdict.id));
            byID.fetchLimit = 1;
            const auto found = context.fetch(byID);
            if (found.empty())
                return false;
            TranscriptionRecord& stored = *found.front();
            // A pending record is the one the next verdict finds without one.
            if (pending && (!editTextIsEmpty(stored.editedText) || !editTextIsEmpty(stored.editedTextStatus)))
                return false;
            stored.updatedAt = verdict.updatedAt;
            stored.editedTextStatus = verdict.editedTextStatus;
            stored.extractionFilterReason = verdict.extractionFilterReason;
            stored.editedText = verdict.editedText;
            stored.correctionQueuedAt = verdict.correctionQueuedAt;
            if (item)
                context.insert(item);
            context.save();
            return true;
        });
    if (!written)
        CommonKit::logInfo(QStringLiteral("EditDetection: verdict dropped, the record was deleted or took "
                                          "another verdict meanwhile"),
                           editDetectionHandlerLog);
}

void EditDetectionHandler::queueWithoutRecord(const std::shared_ptr<CorrectionQueueItem>& item,
                                              ModelContext& context) const {
    if (!item)
        return;
    context.insert(item);
    try {
        context.save();
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("EditDetection: queue save failed (record-less path): ") +
                                CommonKit::describeError(error),
                            editDetectionHandlerLog);
    }
}

void EditDetectionHandler::stopPipeline(TranscriptionRecord* record, const QString& reason, bool reported,
                                        const QString& line) const {
    if (record)
        record->extractionFilterReason = reason;
    if (reported)
        track(QStringLiteral("auto_dictionary_filtered"), {{QStringLiteral("reason"), reason}});
    CommonKit::logInfo(line, editDetectionHandlerLog);
}

std::shared_ptr<CorrectionQueueItem>
EditDetectionHandler::applyExtractionPipeline(TranscriptionRecord* record, const EditDetectionEvent& event,
                                              ModelContext& context, const Lengths& lengths) const {
    const QString stopReason = editStopReasonRawValue(event.stopReason);
    const std::optional<QString> target = record ? record->appBundleId : std::nullopt;
    const QString shownTarget = target && !target->isEmpty() ? *target : QStringLiteral("?");

    if (const std::optional<QString> refusal =
            PrivacyGate::refusal(m_autoDictionaryEnabled(), target, event.requiresBundlePrivacyGate)) {
        stopPipeline(record, *refusal, *refusal != QLatin1String("privacy_user_opted_out"),
                     QStringLiteral("EditDetection: EXTRACTED privacy-blocked (%1, bundle=%2)")
                         .arg(*refusal, shownTarget));
        return nullptr;
    }

    QString span;
    if (event.isolatedInsertedSpan) {
        span = *event.isolatedInsertedSpan;
    } else if (!event.baselineFieldContent || !event.finalText) {
        stopPipeline(
            record, QStringLiteral("missing_isolation_inputs"), false,
            QStringLiteral("EditDetection: EXTRACTED (reason=%1, origChars=%2, finalChars=%3) — span "
                           "isolation skipped (no baseline)")
                .arg(stopReason)
                .arg(lengths.original)
                .arg(lengths.edited.value_or(0)));
        return nullptr;
    } else {
        const QString baseline = canonical(*event.baselineFieldContent);
        const QString refined = canonical(event.refinedText);
        const qsizetype at = firstOccurrence(baseline, refined);
        const auto isolated = at < 0
                                  ? std::variant<QString, CorrectionExtractor::SpanIsolationFailure>(
                                        CorrectionExtractor::SpanIsolationFailure::anchorMissing)
                                  : CorrectionExtractor::isolateInsertedSpan(
                                        *event.finalText, baseline, UserCharacters(baseline.left(at)).size(),
                                        UserCharacters(baseline.left(at + refined.size())).size());
        if (const auto* failure = std::get_if<CorrectionExtractor::SpanIsolationFailure>(&isolated)) {
            const QString reason = CorrectionExtractor::reasonText(*failure);
            stopPipeline(record, reason, true,
                         QStringLiteral("EditDetection: EXTRACTED span-isolation failed (%1, reason=%2)")
                             .arg(reason, stopReason));
            return nullptr;
        }
        span = std::get<QString>(isolated);
    }

    if (const auto modify = CorrectionExtractor::largeModifyFilter(span, event.refinedText)) {
        const QString reason = CorrectionExtractor::reasonText(*modify);
        stopPipeline(record, reason, true,
                     QStringLiteral("EditDetection: EXTRACTED large-modify rejected (%1, reason=%2)")
                         .arg(reason, stopReason));
        return nullptr;
    }

    const auto [trimmedRefined, trimmedSpan] =
        ChangeRegionExtractor::trimToChangeRegion(event.refinedText, span, contextCharacters);
    const qsizetype refinedCharacters = CommonKit::graphemeCount(trimmedRefined);
    const qsizetype spanCharacters = CommonKit::graphemeCount(trimmedSpan);
    const qsizetype fullSpanCharacters = CommonKit::graphemeCount(span);
    std::optional<QString> lengthReason;
    if (refinedCharacters < 1 || refinedCharacters > maximumRefinedCharacters)
        lengthReason = QStringLiteral("filter_refined_text_out_of_range");
    else if (spanCharacters < 1 || spanCharacters > maximumSpanCharacters)
        lengthReason = QStringLiteral("filter_span_out_of_range");
    if (lengthReason) {
        stopPipeline(
            record, *lengthReason, true,
            QStringLiteral("EditDetection: EXTRACTED length-filter rejected (%1)").arg(*lengthReason));
        return nullptr;
    }

    if (recentDuplicateExists(trimmedRefined, trimmedSpan, context)) {
        stopPipeline(record, QStringLiteral("filter_recent_duplicate"), true,
                     QStringLiteral("EditDetection: EXTRACTED recent-duplicate skipped (refined=%1, span=%2)")
                         .arg(lengths.original)
                         .arg(fullSpanCharacters));
        return nullptr;
    }

    const QDateTime now = m_now();
    if (record) {
        record->editedText = span;
        record->correctionQueuedAt = now;
        record->extractionFilterReason = std::nullopt;
    }
    track(QStringLiteral("auto_dictionary_queued"),
          {{QStringLiteral("refined_length"), qint64(lengths.original)},
           {QStringLiteral("span_length"), qint64(fullSpanCharacters)}});
    auto item = std::make_shared<CorrectionQueueItem>();
    item->id = QUuid::createUuid();
    item->sourceRecordID = record ? record->id : QUuid::createUuid();
    item->sessionID = event.sessionId;
    item->refinedText = trimmedRefined;
    item->finalInsertedSpan = trimmedSpan;
    item->capturedAt = now;
    item->statusRawValue = QStringLiteral("queued");
    item->attemptCount = 0;
    CommonKit::logInfo(
        QStringLiteral("EditDetection: EXTRACTED queued (reason=%1, refinedFull=%2 refinedWire=%3 "
                       "spanFull=%4 spanWire=%5 bundle=%6)")
            .arg(stopReason)
            .arg(lengths.original)
            .arg(refinedCharacters)
            .arg(fullSpanCharacters)
            .arg(spanCharacters)
            .arg(shownTarget),
        editDetectionHandlerLog);
    return item;
}

bool EditDetectionHandler::recentDuplicateExists(const QString& refinedText, const QString& span,
                                                 ModelContext& context) const {
    FetchDescriptor<CorrectionQueueItem> descriptor;
    descriptor.predicate =
        Predicate::equal(QStringLiteral("refinedText"), refinedText) &&
        Predicate::compare(QStringLiteral("capturedAt"), Predicate::Comparison::greaterOrEqual,
                           m_now().addSecs(-duplicateSeconds));
    descriptor.sortBy = {{QStringLiteral("capturedAt"), false}};
    descriptor.fetchLimit = 8;
    try {
        for (const auto& item : context.fetch(descriptor)) {
            if (item->finalInsertedSpan == span)
                return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

} // namespace OrvoKeyboardHelper
