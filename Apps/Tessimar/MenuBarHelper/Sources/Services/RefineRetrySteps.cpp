#include <CommonAuth/LLMProxyError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <CommonLLM/LLMError.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Services/Language/DictationPunctuationPostprocessor.h>
#include <TessimarCore/Services/Language/WordCounter.h>

#include <QElapsedTimer>

#include <Models/RefineRetryError.h>
#include <Services/RefineRetrySteps.h>

namespace OrvoKeyboardHelper {

namespace {

using OrvoKeyboard::HistoryRecordingMode;
using OrvoKeyboard::TranscriptionRecord;
using TessimarCore::LocalizedStrings;

const CommonKit::LogCategory refineRetryStepsLog{QStringLiteral("HistoryRetry")};

CommonSettings::UserDefaults* sharedDefaults() {
    static const std::shared_ptr<CommonSettings::UserDefaults> shared =
        OrvoKeyboard::AppConfig::sharedDefaults();
    return shared ? shared.get() : &CommonSettings::UserDefaults::standard();
}

QString messageKey(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TessimarCore::RefineValidationError&) {
        return TessimarCore::classifyError(error).displayKey;
    } catch (const CommonLLM::LLMError& failure) {
        if (failure.kind() == CommonLLM::LLMError::Kind::rateLimited)
            return QStringLiteral("error.rateLimited");
        if (failure.kind() == CommonLLM::LLMError::Kind::timeout)
            return QStringLiteral("error.networkTimeout");
    } catch (const CommonAuth::LLMProxyError& failure) {
        switch (failure.kind()) {
        case CommonAuth::LLMProxyError::Kind::rateLimited:
            return QStringLiteral("error.rateLimited");
        case CommonAuth::LLMProxyError::Kind::networkError:
            return QStringLiteral("error.networkTimeout");
        case CommonAuth::LLMProxyError::Kind::unauthorized:
            return QStringLiteral("error.notAuthenticated");
        default:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral("error.popup.description");
}

std::optional<QString> encrypted(const std::optional<QString>& plain) {
    return OrvoKeyboard::FieldEncryptor::encrypt(plain);
}

} // namespace

QString RefineRetrySteps::userFacingMessage(const std::exception_ptr& error) {
    return LocalizedStrings::localized(messageKey(error));
}

HistoryRecordingMode RefineRetrySteps::retryRecordingMode(const TranscriptionRecord& record) {
    if (record.recordingMode) {
        if (const auto stored = OrvoKeyboard::HistoryRecordingModes::fromRawValue(*record.recordingMode))
            return *stored;
    }
    return OrvoKeyboard::HistoryRecordingModes::infer(record.decodedProcessingMeta(),
                                                      record.decodedContext());
}

RefineRetrySteps::LanguageVariantPayload RefineRetrySteps::retryLanguageVariantPreferences(
    const TranscriptionRecord& record,
    const std::optional<TessimarCore::TranslationLanguage>& translationLanguage) {
    return TessimarCore::LanguageVariantPreferences::dictationRequestPayload(
        retryRecordingMode(record) == HistoryRecordingMode::edit, translationLanguage, sharedDefaults(),
        TessimarCore::LocaleParts::current(), TessimarCore::PreferredLanguagesResolver::resolved());
}

void RefineRetrySteps::ensureRecordingMode(TranscriptionRecord& record) {
    if (record.recordingMode && !record.recordingMode->isEmpty())
        return;
    record.recordingMode = OrvoKeyboard::HistoryRecordingModes::rawValue(
        OrvoKeyboard::HistoryRecordingModes::infer(record.decodedProcessingMeta(), record.decodedContext()));
}

void RefineRetrySteps::finalizeSuccessfulRetry(TranscriptionRecord& record, qint64 wordCount) {
    record.status = std::nullopt;
    record.errorReason = std::nullopt;
    record.updatedAt = QDateTime::currentDateTimeUtc();
    record.wordCount = wordCount;
}

QCoro::Task<RefineRetrySteps::RefineCallResult>
RefineRetrySteps::callRefine(Refine refine, QString text, TessimarCore::OutputMode outputMode,
                             std::optional<TessimarCore::TranslationLanguage> translationLanguage,
                             LanguageVariantPayload languageVariantPreferences) {
    QElapsedTimer clock;
    clock.start();
    CommonAuth::DictationRefineRequest request;
    request.transcription = std::move(text);
    request.mode = outputMode.apiValue();
    request.translationLanguage = translationLanguage ? translationLanguage->apiValue() : std::nullopt;
    request.languageVariantPreferences = std::move(languageVariantPreferences);
    CommonAuth::RefineResponse response;
    try {
        response = co_await refine(std::move(request));
    } catch (...) {
        throw RefineRetryError(RefineRetryError::Code::wrapped, userFacingMessage(std::current_exception()),
                               std::current_exception());
    }
    co_return RefineCallResult{response.refinedText.trimmed(), response.modelUsed,
                               clock.nsecsElapsed() / 1e9};
}

QString RefineRetrySteps::validateRetryRefineOutput(const QString& raw, const QString& refined,
                                                    TessimarCore::OutputMode outputMode, bool isTranslation) {
    try {
        return outputMode.validateCompletedRefinement(raw, refined, isTranslation);
    } catch (const TessimarCore::RefineValidationError& rejection) {
        CommonKit::logWarning(QStringLiteral("Retry refine rejected (") + rejection.reason().rawValue() +
                                  QStringLiteral(") — record stays retryable, never raw"),
                              refineRetryStepsLog);
        throw RefineRetryError(RefineRetryError::Code::wrapped, userFacingMessage(std::current_exception()),
                               std::current_exception());
    }
}

void RefineRetrySteps::finish(TranscriptionRecord& record, OrvoKeyboard::ModelContext& context,
                              const std::function<void()>& save, const Outcome& outcome,
                              const CommonKit::CancellationToken& cancel) {
    QString finalText = TessimarCore::LanguageVariantPreferences::applyingDictationOutputPreferences(
        outcome.acceptedText, outcome.languageVariantPreferences, outcome.outputLanguage);
    if (outcome.outputMode == TessimarCore::OutputMode::direct && !outcome.translationLanguage)
        finalText = TessimarCore::DictationPunctuationPostprocessor::formatFinalDictationUsingStoredMode(
            finalText, sharedDefaults(), outcome.outputLanguage);
    cancel.throwIfCancelled();
    // While the retry waited for its services, the late refinement, the edit verdict or the recording's
    // backfill may have saved the record from another context.
    OrvoKeyboard::ConflictRetry::perform(
        context, QStringLiteral("Retry of history record ") + CommonKit::uuidText(record.id),
        [&] { write(record, context, save, outcome, finalText); });
    CommonKit::logInfo(QStringLiteral("%1 succeeded for record %2 (%3 words)")
                           .arg(outcome.successLogPrefix, CommonKit::uuidText(record.id))
                           .arg(record.wordCount),
                       refineRetryStepsLog);
}

void RefineRetrySteps::write(TranscriptionRecord& record, OrvoKeyboard::ModelContext& context,
                             const std::function<void()>& save, const Outcome& outcome,
                             const QString& finalText) {
    // Read back after another context deleted it, the record is no longer there to write.
    if (!context.persistentIdentifier(&record))
        throw RefineRetryError(RefineRetryError::Code::retryUnavailable);
    try {
        if (outcome.newTranscript)
            record.text = encrypted(outcome.newTranscript).value_or(QString());
        record.refinedText = finalText;
        ensureRecordingMode(record);
        if (outcome.newLanguage)
            record.language = outcome.newLanguage;
        record.mode = outcome.outputMode.rawValue();
        record.targetTranslationLanguage =
            outcome.translationLanguage ? std::optional(outcome.translationLanguage->id) : std::nullopt;
        std::optional<QString> label = outcome.modelLabel;
        if (label && OrvoKeyboard::AppConfig::variant() != QLatin1String("alpha"))
            label = TessimarCore::RefineModelOption::analyticsId(*label);
        record.refineModel = encrypted(label);
        record.setSessionDiagnostics(outcome.debugMetadata);
        if (OrvoKeyboard::AppConfig::variant() == QLatin1String("alpha"))
            record.setAlphaDebugSummary(outcome.debugMetadata);
        finalizeSuccessfulRetry(record, TessimarCore::WordCounter::count(finalText));
        if (save)
            save();
        else
            context.save();
    } catch (...) {
        context.rollback();
        throw;
    }
}

} // namespace OrvoKeyboardHelper
