#include "DictationRefinement.h"

#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationSession.h>
#include <cmath>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AppState;
using TessimarCore::OutputMode;
using TessimarCore::RecoverableError;
using TessimarCore::RefineValidationError;
using TessimarCore::RefineValidationReason;
using TessimarCore::TranslationLanguage;

namespace {

const CommonKit::LogCategory dictationRefinementLog{QStringLiteral("MenuBarState")};
const QString autoRefineModel = QStringLiteral("llm-auto");
const QString editKind = QStringLiteral("edit");
const QString dictationKind = QStringLiteral("dictation");

// The snapshot one refine attempt works from.
struct RefineInvocation {
    std::optional<QUuid> clientSessionID;
    QString inputText;
    QString rawInstruction;
    std::optional<QString> selectedText;
    OutputMode outputMode = OutputMode::direct;
    TranslationLanguage translationLanguage = TranslationLanguage::automatic();
    std::optional<TessimarCore::LanguageVariantPreferences::Payload> languageVariantPreferences;
    bool isEditingSelection = false;
    std::optional<QString> detectedLanguage;
};

// Clears the dictation's attempt on every exit, unless a newer attempt replaced it meanwhile.
class ActiveAttemptCleanup {
public:
    ActiveAttemptCleanup(Dictation* dictation, QUuid id)
        : m_dictation(dictation)
        , m_id(id) {}
    ActiveAttemptCleanup(const ActiveAttemptCleanup&) = delete;
    ActiveAttemptCleanup& operator=(const ActiveAttemptCleanup&) = delete;
    ~ActiveAttemptCleanup() {
        if (m_dictation && m_dictation->activeRefineAttempt == m_id)
            m_dictation->activeRefineAttempt = std::nullopt;
    }

private:
    QPointer<Dictation> m_dictation;
    QUuid m_id;
};

QString describeRefinementError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::Error& typed) {
        return typed.errorDescription();
    } catch (const std::exception& plain) {
        return QString::fromUtf8(plain.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString technicalDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::Error& typed) {
        return typed.technicalDescription();
    } catch (const std::exception& plain) {
        return QString::fromUtf8(plain.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// The language variants a refine request carries, from the shared settings, the locale and the preferred
// languages.
std::optional<TessimarCore::LanguageVariantPreferences::Payload>
variantPreferences(bool isEdit, const TranslationLanguage& translationLanguage) {
    return TessimarCore::LanguageVariantPreferences::dictationRequestPayload(
        isEdit, translationLanguage, AppConfig::sharedDefaults().get(), TessimarCore::LocaleParts::current(),
        TessimarCore::PreferredLanguagesResolver::resolved());
}

std::optional<QString> translationApiValue(const TranslationLanguage& language) {
    return language.isAutomatic() ? std::nullopt : language.apiValue();
}

// A refine request's answer, or what it threw.
struct RequestResult {
    CommonAuth::RefineResponse response;
    std::exception_ptr failure;
};

template <typename Request>
QCoro::Task<RequestResult>
sendRequest(std::function<QCoro::Task<CommonAuth::RefineResponse>(Request)> closure, Request request) {
    RequestResult result;
    try {
        result.response = co_await closure(std::move(request));
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

QString trimmed(const QString& text) {
    return text.trimmed();
}

} // namespace

DictationRefinement::DictationRefinement(DictationSession& session)
    : DictationStep(session) {}

bool DictationRefinement::canAcceptRefineSuccess(const QPointer<Dictation>& dictation) const {
    if (!isCurrent(dictation))
        return false;
    const AppState& state = m_stateMachine->state();
    if (state.is<AppState::Finishing, AppState::Retrying>())
        return true;
    const auto* error = std::get_if<AppState::Error>(&state.value());
    return error && error->kind == RecoverableError::refineTimeout;
}

void DictationRefinement::applyRefineFailureEffects(const std::exception_ptr& error) {
    const TessimarCore::ErrorClassification classification = TessimarCore::classifyError(error);
    m_session.setErrorMessage(OverlayPresenter::userFacingErrorMessage(error));
    setLastRefineErrorReasonKey(
        classification.displayKey.isEmpty() ? std::nullopt : std::optional(classification.displayKey));
    CommonKit::logError(QStringLiteral("Refine failed: ") + technicalDescription(error),
                        dictationRefinementLog);
    m_overlayPresenter->presentErrorPopupAction(classification);
    const OrvoKeyboard::AnalyticsErrorType analyticsType = OrvoKeyboard::classifyError(error);
    currentDictation().refine.errorType = analyticsType;
    currentDictation().refine.errorDetail = TessimarCore::errorDetailString(error);

    const bool isAlpha = AppConfig::isAlpha();
    const std::optional<QString> asrModel = m_transcriptionService->lastASRModelUsed();
    const QMap<QString, QString> tags{
        {QStringLiteral("asr_provider"), asrModel && !asrModel->isEmpty()
                                             ? OrvoKeyboard::ModelTelemetry::asrLabel(asrModel, isAlpha)
                                             : QStringLiteral("backend-default")},
        {QStringLiteral("refine_model"),
         OrvoKeyboard::ModelTelemetry::refineLabel(m_lastRefineModel.value_or(autoRefineModel), isAlpha)},
        {QStringLiteral("output_mode"), m_session.currentMode().displayName()},
    };
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& reported) {
        AnalyticsKit::CrashReporter::shared().captureError(reported, OrvoKeyboard::rawValue(analyticsType),
                                                           QStringLiteral("refine"), tags);
    } catch (...) {
    }
}

QCoro::Task<DictationRefinement::RefineOutcome> DictationRefinement::refineText(QString transcript) {
    using Kind = RefineOutcome::Kind;
    if (currentDictation().earlyRawDelivery && m_session.currentMode() == OutputMode::direct &&
        m_session.translationLanguage().isAutomatic() && !currentDictation().editSelection.isEditing) {
        co_return RefineOutcome::refined(currentDictation().earlyRawDelivery->whole.text);
    }
    if (trimmed(transcript).isEmpty())
        co_return RefineOutcome{Kind::emptyTranscript, {}};
    if (currentDictation().activeRefineAttempt)
        co_return RefineOutcome{Kind::alreadyInFlight, {}};

    const QPointer<Dictation> dictation = &currentDictation();
    const QUuid attemptID = QUuid::createUuid();
    currentDictation().activeRefineAttempt = attemptID;
    m_session.setErrorMessage(std::nullopt);
    setLastRefineErrorReasonKey(std::nullopt);
    const ActiveAttemptCleanup cleanup(dictation, attemptID);
    DictationSession::Pointer self(m_session);

    m_session.editSelection().fallBackFromInvalidVoiceEditSelection();

    RefineInvocation invocation;
    if (const std::optional<QString> actionID = m_transcriptionService->lastLogicalActionId()) {
        const QUuid parsed = QUuid::fromString(*actionID);
        if (!parsed.isNull())
            invocation.clientSessionID = parsed;
    }
    invocation.inputText = std::move(transcript);
    invocation.rawInstruction = currentDictation().transcript.raw;
    invocation.selectedText = currentDictation().editSelection.selectedText;
    invocation.outputMode = m_session.currentMode();
    invocation.translationLanguage = m_session.translationLanguage();
    invocation.languageVariantPreferences =
        variantPreferences(currentDictation().editSelection.isEditing, m_session.translationLanguage());
    invocation.isEditingSelection = currentDictation().editSelection.isEditing;
    invocation.detectedLanguage = currentDictation().transcript.detectedLanguage;
    const bool isTranslation = !invocation.translationLanguage.isAutomatic();
    const QString modeName = invocation.outputMode.displayName();

    const auto stateDescription = [this] { return m_stateMachine->state().privacySafeLogDescription(); };
    const auto current = [this, &dictation] {
        return isCurrent(dictation) ? QStringLiteral("true") : QStringLiteral("false");
    };

    const auto voiceEditStillActive = [this] {
        return m_session.editSelection().selectionCaptureConditionHolds() &&
               currentDictation().editSelection.isEditing;
    };
    const auto writeRequestDescription = [this, &invocation, &modeName](bool asEdit) {
        currentDictation().refine.kind = asEdit ? editKind : dictationKind;
        currentDictation().refine.mode = asEdit ? std::nullopt : std::optional(modeName);
        currentDictation().refine.translationLanguage =
            asEdit ? std::nullopt : translationApiValue(invocation.translationLanguage);
    };
    // The dictation form of a refined text; throws RefineValidationError.
    const auto finishDictation = [&invocation, isTranslation](const QString& refined) {
        const QString accepted =
            invocation.outputMode.validateCompletedRefinement(invocation.inputText, refined, isTranslation);
        return TessimarCore::LanguageVariantPreferences::applyingDictationOutputPreferences(
            accepted, invocation.languageVariantPreferences, invocation.detectedLanguage);
    };
    // The voice-edit form; throws RefineValidationError when there is nothing to put in.
    const auto finishVoiceEdit = [&invocation](const QString& refined) {
        if (!refined.isEmpty())
            return refined;
        if (invocation.selectedText)
            return OutputMode::completedVoiceEditOutput(*invocation.selectedText, refined);
        throw RefineValidationError(RefineValidationReason::emptyRefine);
    };

    // The server's refinement, when it may stand for this one.
    TessimarCore::LLMTranscriptionService& service = *m_transcriptionService;
    const std::optional<TessimarCore::StreamingRefineResult> streamed = service.lastStreamingRefineResult();
    const std::optional<QString> streamedKind = service.lastStreamingRefineKind();
    const QString neededKind = invocation.isEditingSelection ? editKind : dictationKind;
    bool useStreamed = false;
    if (currentDictation().editSelection.activatedLate && streamed) {
        CommonKit::logInfo(
            QStringLiteral("Skipping V2 streaming refine result because edit mode activated late"),
            dictationRefinementLog);
    } else if (!service.canReuseServerRefineResult() && streamed) {
        CommonKit::logInfo(
            QStringLiteral(
                "Skipping server refine result because it does not belong to the winning transcript"),
            dictationRefinementLog);
    } else if (streamedKind == editKind && !voiceEditStillActive()) {
        CommonKit::logInfo(
            QStringLiteral(
                "Discarding V2 streaming edit refine result because Voice Edit is no longer active"),
            dictationRefinementLog);
        service.discardStreamingRefineResult();
    } else if (streamedKind && *streamedKind != neededKind) {
        CommonKit::logInfo(QStringLiteral("Discarding server refine result: kind=") + *streamedKind +
                               QStringLiteral(" but this refine needs ") + neededKind,
                           dictationRefinementLog);
        service.discardStreamingRefineResult();
    } else if (streamed) {
        useStreamed = true;
    }

    if (useStreamed) {
        const std::optional<TessimarCore::RefineResultSource> source = service.lastRefineResultSource();
        CommonKit::logInfo(QStringLiteral("Using server refine result: source=") +
                               (source ? source->rawValue() : QStringLiteral("unknown")) +
                               QStringLiteral(", hasModel=") +
                               (streamed->modelUsed ? QStringLiteral("true") : QStringLiteral("false")) +
                               QStringLiteral(", kind=") + neededKind,
                           dictationRefinementLog);
        const QString text = trimmed(streamed->refinedText);
        QString candidate;
        if (invocation.isEditingSelection) {
            try {
                candidate = finishVoiceEdit(text);
            } catch (...) {
                applyRefineFailureEffects(std::current_exception());
                co_return RefineOutcome{Kind::failed, {}};
            }
        } else {
            try {
                candidate = finishDictation(text);
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (isCurrent(dictation) &&
                    m_stateMachine->state().is<AppState::Finishing, AppState::Retrying>()) {
                    applyRefineFailureEffects(error);
                    co_return RefineOutcome{Kind::failed, {}};
                }
                CommonKit::logDebug(QStringLiteral("Ignoring stale V2 refine validation error (current=") +
                                        current() + QStringLiteral(", state=") + stateDescription() +
                                        QStringLiteral(", error=") + describeRefinementError(error) +
                                        QStringLiteral(")"),
                                    dictationRefinementLog);
                co_return RefineOutcome{Kind::stale, {}};
            }
        }
        if (!canAcceptRefineSuccess(dictation)) {
            CommonKit::logDebug(QStringLiteral("Ignoring stale V2 refine result (current=") + current() +
                                    QStringLiteral(", state=") + stateDescription() + QStringLiteral(")"),
                                dictationRefinementLog);
            co_return RefineOutcome{Kind::stale, {}};
        }
        setLastRefineModel(streamed->modelUsed);
        currentDictation().refine.promptVersion = streamed->promptVersion;
        currentDictation().refine.requestId = streamed->requestId;
        const std::optional<TessimarCore::StreamingASRMetrics> metrics = service.lastStreamingMetrics();
        setLastRefineDuration(streamed->elapsedDuration.value_or(
            metrics && metrics->finalToRefineDuration ? *metrics->finalToRefineDuration : 0.0));
        currentDictation().refine.errorType = std::nullopt;
        currentDictation().refine.errorDetail = std::nullopt;
        writeRequestDescription(invocation.isEditingSelection);
        co_return RefineOutcome::refined(candidate);
    }

    // A request to the refine service.
    const auto started = std::chrono::steady_clock::now();
    const auto secondsSinceStart = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    setLastRefineModel(autoRefineModel);
    writeRequestDescription(invocation.isEditingSelection);
    const auto failedOrStale = [&](const std::exception_ptr& error) -> RefineOutcome {
        if (isCurrent(dictation) && m_stateMachine->state().is<AppState::Finishing, AppState::Retrying>()) {
            applyRefineFailureEffects(error);
            return RefineOutcome{Kind::failed, {}};
        }
        CommonKit::logDebug(QStringLiteral("Ignoring stale refine error (current=") + current() +
                                QStringLiteral(", state=") + stateDescription() + QStringLiteral(", error=") +
                                describeRefinementError(error) + QStringLiteral(")"),
                            dictationRefinementLog);
        return RefineOutcome{Kind::stale, {}};
    };
    // How an answer ends the attempt before its text is looked at: its failure, or a success that belongs
    // to a superseded session; nothing when it may go on.
    const auto refusal = [&](const RequestResult& result,
                             const QString& kindWord) -> std::optional<RefineOutcome> {
        if (result.failure)
            return failedOrStale(result.failure);
        if (canAcceptRefineSuccess(dictation))
            return std::nullopt;
        CommonKit::logDebug(QStringLiteral("Ignoring stale ") + kindWord +
                                QStringLiteral(" refine result (current=") + current() +
                                QStringLiteral(", state=") + stateDescription() + QStringLiteral(")"),
                            dictationRefinementLog);
        return RefineOutcome{Kind::stale, {}};
    };

    QString textToFinish;
    bool finishAsEdit = invocation.isEditingSelection;
    if (invocation.selectedText && invocation.isEditingSelection) {
        CommonKit::logDebug(QStringLiteral("Edit mode refine: selectedTextLength=") +
                                QString::number(invocation.selectedText->size()) +
                                QStringLiteral(", instructionLength=") +
                                QString::number(invocation.rawInstruction.size()),
                            dictationRefinementLog);
        CommonAuth::EditRefineRequest request;
        request.selectedText = *invocation.selectedText;
        request.voiceInstruction = invocation.rawInstruction;
        request.clientSessionID = invocation.clientSessionID;
        const RequestResult result =
            co_await sendRequest(m_collaborators.editRefineRequest, std::move(request));
        if (!self)
            co_return RefineOutcome{Kind::stale, {}};
        if (const std::optional<RefineOutcome> refused = refusal(result, QStringLiteral("edit")))
            co_return *refused;
        const CommonAuth::RefineResponse& response = result.response;
        if (voiceEditStillActive()) {
            currentDictation().refine.promptVersion = response.promptVersion;
            currentDictation().refine.requestId = response.requestId;
            textToFinish = response.refinedText;
        } else {
            CommonKit::logInfo(
                QStringLiteral("Ignoring edit refine result because Voice Edit is no longer active"),
                dictationRefinementLog);
            currentDictation().editSelection.isEditing = false;
            m_stateMachine->setEditingSelection(false);
            currentDictation().editSelection.selectedText = std::nullopt;
            writeRequestDescription(false);
            textToFinish = invocation.rawInstruction;
            finishAsEdit = false;
        }
        setLastRefineDuration(secondsSinceStart());
        setLastRefineModel(response.modelUsed);
        currentDictation().refine.errorType = std::nullopt;
        currentDictation().refine.errorDetail = std::nullopt;
    } else {
        CommonAuth::DictationRefineRequest request;
        request.transcription = invocation.inputText;
        request.mode = invocation.outputMode.apiValue();
        request.translationLanguage = translationApiValue(invocation.translationLanguage);
        request.languageVariantPreferences = invocation.languageVariantPreferences;
        request.clientSessionID = invocation.clientSessionID;
        const RequestResult result =
            co_await sendRequest(m_collaborators.dictationRefineRequest, std::move(request));
        if (!self)
            co_return RefineOutcome{Kind::stale, {}};
        if (const std::optional<RefineOutcome> refused = refusal(result, QStringLiteral("dictation")))
            co_return *refused;
        const CommonAuth::RefineResponse& response = result.response;
        currentDictation().refine.promptVersion = response.promptVersion;
        currentDictation().refine.requestId = response.requestId;
        setLastRefineDuration(secondsSinceStart());
        setLastRefineModel(response.modelUsed);
        currentDictation().refine.errorType = std::nullopt;
        currentDictation().refine.errorDetail = std::nullopt;
        textToFinish = response.refinedText;
    }

    QString candidate;
    try {
        const QString text = trimmed(textToFinish);
        candidate = finishAsEdit ? finishVoiceEdit(text) : finishDictation(text);
    } catch (...) {
        co_return failedOrStale(std::current_exception());
    }
    if (!canAcceptRefineSuccess(dictation))
        co_return RefineOutcome{Kind::stale, {}};
    if (finishAsEdit) {
        CommonKit::logInfo(QStringLiteral("Edit completed: ") + QString::number(candidate.size()) +
                               QStringLiteral(" chars output"),
                           dictationRefinementLog);
    } else {
        QString message = QStringLiteral("Text refined with ") + modeName + QStringLiteral(" mode");
        if (isTranslation)
            message += QStringLiteral(" → ") + invocation.translationLanguage.displayName;
        CommonKit::logInfo(message, dictationRefinementLog);
    }
    co_return RefineOutcome::refined(candidate);
}

TranslationLanguage DictationRefinement::targetTranslationLanguage() {
    const std::optional<QString> stored =
        AppConfig::sharedDefaults()->string(AppConfig::targetTranslationLanguageKey);
    if (stored) {
        const std::optional<TranslationLanguage> language = TranslationLanguage::fromRawValue(*stored);
        if (language && !language->isAutomatic())
            return *language;
    }
    return TranslationLanguage::smartDefault();
}

std::optional<QMap<QString, QString>>
DictationRefinement::languageVariantPreferencePayload(bool isEdit,
                                                      const TranslationLanguage& translationLanguage) {
    return TessimarCore::LanguageVariantPreferences::dictationRequestPayload(
        isEdit, translationLanguage, AppConfig::sharedDefaults().get(), TessimarCore::LocaleParts::current(),
        TessimarCore::PreferredLanguagesResolver::resolved());
}

} // namespace OrvoKeyboardHelper
