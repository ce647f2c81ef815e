#pragma once

#include <CommonAuth/DictationRefineRequest.h>
#include <CommonAuth/RefineResponse.h>
#include <CommonKit/CancellationToken.h>
#include <Shared/Models/HistoryRecordingMode.h>
#include <Shared/Models/ProcessingMeta.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/TranslationLanguage.h>

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace OrvoKeyboard {
class ModelContext;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// What both retry paths of a history record share: the refine call, the check of its output, the steps
// that post-process the text and write the record, and the small record helpers. Main thread.
class RefineRetrySteps {
public:
    RefineRetrySteps() = delete;

    using LanguageVariantPayload = std::optional<QMap<QString, QString>>;
    using Refine = std::function<QCoro::Task<CommonAuth::RefineResponse>(CommonAuth::DictationRefineRequest)>;

    struct RefineCallResult {
        // Trimmed of white space at both ends.
        QString refinedText;
        std::optional<QString> modelUsed;
        // Seconds from just before the request to just after the response.
        double elapsed = 0;
    };

    // What the finishing steps write; the debug metadata is computed before any write.
    struct Outcome {
        QString acceptedText;
        // The language the output steps go by.
        std::optional<QString> outputLanguage;
        TessimarCore::OutputMode outputMode = TessimarCore::OutputMode::direct;
        std::optional<TessimarCore::TranslationLanguage> translationLanguage;
        LanguageVariantPayload languageVariantPreferences;
        std::optional<OrvoKeyboard::ProcessingMeta> debugMetadata;
        std::optional<QString> modelLabel;
        // Only from a new recognition of the recording.
        std::optional<QString> newTranscript;
        std::optional<QString> newLanguage;
        // "<prefix> succeeded for record <id> (<n> words)".
        QString successLogPrefix;
    };

    // The localised message the user sees for a failure of the retry's services.
    static QString userFacingMessage(const std::exception_ptr& error);

    // The stored recording mode when it names one, else the one the record's payloads imply.
    static OrvoKeyboard::HistoryRecordingMode
    retryRecordingMode(const OrvoKeyboard::TranscriptionRecord& record);
    static LanguageVariantPayload retryLanguageVariantPreferences(
        const OrvoKeyboard::TranscriptionRecord& record,
        const std::optional<TessimarCore::TranslationLanguage>& translationLanguage);
    // Fills an absent or empty stored recording mode from the record's payloads.
    static void ensureRecordingMode(OrvoKeyboard::TranscriptionRecord& record);
    static void finalizeSuccessfulRetry(OrvoKeyboard::TranscriptionRecord& record, qint64 wordCount);

    // Throws RefineRetryError wrapped with the user-facing message of the service's failure.
    static QCoro::Task<RefineCallResult>
    callRefine(Refine refine, QString text, TessimarCore::OutputMode outputMode,
               std::optional<TessimarCore::TranslationLanguage> translationLanguage,
               LanguageVariantPayload languageVariantPreferences);
    // The accepted text; a rejection is logged and thrown as RefineRetryError wrapped with the
    // classified message. The raw text is never a fallback.
    static QString validateRetryRefineOutput(const QString& raw, const QString& refined,
                                             TessimarCore::OutputMode outputMode, bool isTranslation);

    // Post-processes the accepted text, writes the record and saves it through `save` (the context when
    // there is none); when another context saved the record since it was read, the write starts over on
    // the record as stored (ConflictRetry), and a record deleted meanwhile is retryUnavailable. A
    // cancelled `cancel` ends it before anything is written; a failing write or save rolls the context
    // back and is rethrown.
    static void finish(OrvoKeyboard::TranscriptionRecord& record, OrvoKeyboard::ModelContext& context,
                       const std::function<void()>& save, const Outcome& outcome,
                       const CommonKit::CancellationToken& cancel);

private:
    // One attempt of finish()'s write and save.
    static void write(OrvoKeyboard::TranscriptionRecord& record, OrvoKeyboard::ModelContext& context,
                      const std::function<void()>& save, const Outcome& outcome, const QString& finalText);
};

} // namespace OrvoKeyboardHelper
