#include "DictationInsertion.h"

#include <CommonKit/LogKit.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationCompletion.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationSession.h>
#include <Dictation/UnreadPasteOffer.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Services/AccessibleTreeOffPolicy.h>
#include <Services/ContextCollector.h>
#include <Services/DesktopServices.h>
#include <Services/EditTracker.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/FieldCapabilityProbe.h>
#include <Services/PasteInsertionContextPolicy.h>
#include <Services/Pasteboard.h>
#include <Services/TextInserter.h>
#include <Services/TextInsertionRoutePolicy.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::DictationContext;

namespace {

const CommonKit::LogCategory dictationInsertionLog{QStringLiteral("MenuBarState")};
const QString nilText = QStringLiteral("nil");

// The way a dictation's text reached its field, or the prompt that left it on the clipboard.
enum class DictationInsertionRoute { accessible, paste, typing, copyPrompt };

// One line for every dictation, whichever way it went.
void logDictationInsertionRoute(DictationInsertionRoute route) {
    const QString name = route == DictationInsertionRoute::accessible ? QStringLiteral("accessible")
                         : route == DictationInsertionRoute::paste    ? QStringLiteral("paste")
                         : route == DictationInsertionRoute::typing   ? QStringLiteral("typing")
                                                                      : QStringLiteral("copy prompt");
    CommonKit::logInfo(QStringLiteral("Insertion route: ") + name, dictationInsertionLog);
}

// Clears `pasteboard`, writes `text` and reads it back.
bool writeAndVerify(Pasteboard& pasteboard, const QString& text) {
    pasteboard.clear();
    const bool written = pasteboard.setString(text);
    return written && TextInserter::verifyPasteboardText(text, pasteboard).matches;
}

} // namespace

DictationInsertion::DictationInsertion(DictationSession& session)
    : DictationStep(session)
    , m_unreadPastes(std::make_unique<UnreadPasteOffer>(
          *m_overlayPresenter, *m_stateMachine, [this](const QString& text) {
              // The user's clipboard came back after the paste: the prompt offers the copy.
              m_session.setTranscribedText(text);
              presentInsertionFallback(InsertFallbackPresentation{false, true}, text);
              CommonKit::logInfo(QStringLiteral("Unread paste offered through clipboard prompt"),
                                 dictationInsertionLog);
          })) {}

DictationInsertion::~DictationInsertion() = default;

void DictationInsertion::setInsertionParts(InsertionParts parts) {
    m_insertionParts = std::move(parts);
}

const DictationInsertion::InsertionParts& DictationInsertion::insertionParts() {
    if (!m_insertionParts)
        m_insertionParts = InsertionParts();
    InsertionParts& parts = *m_insertionParts;
    if (!parts.service)
        parts.service = &DesktopServices::shared().accessibility;
    if (!parts.inserter)
        parts.inserter = &TextInserter::shared();
    if (!parts.pasteboard)
        parts.pasteboard = &DesktopServices::shared().pasteboard;
    if (!parts.snapshotReader)
        parts.snapshotReader = &PasteboardSnapshotReader::shared();
    if (!parts.collector)
        parts.collector = &ContextCollector::shared();
    if (!parts.abortEditTracking)
        parts.abortEditTracking = [] { EditTracker::shared().abort(); };
    if (!parts.editDetectionEnabled)
        parts.editDetectionEnabled = [] { return OrvoKeyboard::AppConfig::editDetectionEnabled(); };
    m_unreadPastes->watch(parts.inserter);
    return parts;
}

// The state machine's insertion: the final text goes into the field the recording started in, with no
// statistics fold in between.
QCoro::Task<> DictationInsertion::insertText(QString text) {
    m_lifetimeStatistics->blockFoldForTextInsertion();
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("insertText: received empty text, skipping"),
                              dictationInsertionLog);
    } else {
        CommonKit::logInfo(QStringLiteral("insertText chars=%1").arg(text.size()), dictationInsertionLog);
        m_session.setTranscribedText(text);
        DictationSession::Pointer self(m_session);
        co_await performAutoInsert(std::move(text));
        if (!self)
            co_return;
    }
    // The dictation's record is saved once its text is in, and the held statistics fold runs after it.
    m_session.completion().saveHistoryAfterInsertionIfPending();
    m_lifetimeStatistics->textInsertionDidEnd();
}

QCoro::Task<> DictationInsertion::performAutoInsert(QString text) {
    // Taken once: a newer attempt may start while an accessibility call is awaited.
    const std::optional<DictationContext> startContext = currentDictation().start.context;
    const std::optional<DictationContext> currentContext = m_session.contexts().currentContext();
    const bool editing = currentDictation().editSelection.isEditing;
    const InsertionParts parts = insertionParts();
    DictationSession::Pointer self(m_session);
    const QString kind = editing ? QStringLiteral("voice command result") : QStringLiteral("clipboard");
    const auto clearSnapshotReader = [&parts] { parts.snapshotReader->discardPending(); };
    // Set once the user's clipboard could not be saved: nothing puts the text on it then.
    bool clipboardUnsaved = false;
    const auto prompt = [this, &text, editing, &kind, &clearSnapshotReader,
                         &clipboardUnsaved](const QString& message) {
        presentInsertionFallback(InsertFallbackPresentation{editing, clipboardUnsaved}, text);
        CommonKit::logInfo(message + QStringLiteral("recovered through ") + kind + QStringLiteral(" prompt"),
                           dictationInsertionLog);
        logDictationInsertionRoute(DictationInsertionRoute::copyPrompt);
        clearSnapshotReader();
    };

    if (text.isEmpty()) {
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
        clearSnapshotReader();
        co_return;
    }

    const std::optional<QString> startApplication =
        startContext ? std::optional(startContext->bundleId) : std::nullopt;
    const QString front = m_collaborators.frontmostBundleIdentifier();
    const std::optional<QString> frontApplication = front.isEmpty() ? std::nullopt : std::optional(front);
    CommonKit::logInfo(QStringLiteral("Focus check: start=") + startApplication.value_or(nilText) +
                           QStringLiteral(" end=") + frontApplication.value_or(nilText),
                       dictationInsertionLog);
    if (startApplication && frontApplication != startApplication) {
        prompt(QStringLiteral("App switched (") + *startApplication + QStringLiteral(" → ") +
               frontApplication.value_or(nilText) + QStringLiteral("), "));
        co_return;
    }

    AccessibilityService* service = parts.service;
    const bool trusted = co_await service->run([service] { return service->isTrusted(); });
    if (!self)
        co_return;
    if (!trusted) {
        prompt(QStringLiteral("No accessibility permission, "));
        co_return;
    }

    // Dictated text never presses Return in a terminal, nor any other control key: it goes in as one line,
    // whatever way it goes.
    const std::optional<QString> targetApplication = startApplication ? startApplication : frontApplication;
    if (TextInsertionRoutePolicy::changesForTerminal(text)) {
        const bool terminal = TextInsertionRoutePolicy::isTerminal(targetApplication) ||
                              co_await parts.inserter->frontIsTerminal();
        if (!self)
            co_return;
        if (terminal)
            text = TextInsertionRoutePolicy::textForTerminal(text);
        if (text.isEmpty()) {
            m_overlayPresenter->setContainer(ContainerPhase::hidden);
            clearSnapshotReader();
            co_return;
        }
    }
    const TextInsertionRoute route = TextInsertionRoutePolicy::route(text, targetApplication);
    // What the field's application did with accessible insertions lately: one that reports them done and
    // drops them gets the text by the fallback at once.
    const std::shared_ptr<FieldCapabilityCache> cache = m_collaborators.fieldCapabilityCache;
    const std::optional<FieldCapabilityKey> fieldKey =
        currentContext ? std::optional(DictationContexts::fieldCapabilityKey(*currentContext)) : std::nullopt;
    const QDateTime now = m_collaborators.now();
    // Also the field the accessibility insertion may have put the text in unseen.
    TextInserter::AccessibilityInsertion insertion;
    if (route == TextInsertionRoute::accessibilityFirst) {
        if (currentContext && currentContext->holdsNoSelection &&
            frontApplication == currentContext->bundleId && currentContext->processIdentifier != 0 &&
            m_collaborators.frontmostProcessIdentifier() == currentContext->processIdentifier) {
            // Found at the press, for this process: asking its tree again only costs round trips. Another
            // process of the application may have its tree on, and its focus where no text goes.
            CommonKit::logInfo(QStringLiteral("AX insertion skipped: the application keeps its accessible "
                                              "tree off, as found when the dictation started"),
                               dictationInsertionLog);
            insertion.treeOff = true;
        } else if (fieldKey && cache->dropsAccessibleInsertion(*fieldKey, now)) {
            CommonKit::logInfo(
                QStringLiteral("AX insertion skipped: the application drops accessible insertions "
                               "into fields of this role"),
                dictationInsertionLog);
        } else {
            insertion = co_await parts.inserter->insertTextViaAX(
                text, fieldKey && cache->dropsAccessibleInsertion(*fieldKey, now, true));
            if (!self)
                co_return;
        }
    }
    AccessibleElement element = insertion.element;
    bool viaAccessibility = static_cast<bool>(element);
    bool typed = false;

    if (!viaAccessibility) {
        // The fallback is decided on now; one that has not run by its deadline never runs.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point decided = Clock::now();
        const Clock::time_point deadline = decided + TextInserter::fallbackDeadline;
        parts.abortEditTracking();
        // An application found to keep its tree off just now is not asked again: the keys go to it.
        PasteFallbackDecision decision = AccessibleTreeOffPolicy::pasteDecision;
        if (!insertion.treeOff) {
            decision = co_await parts.inserter->focusedElementPasteFallbackDecision();
            if (!self)
                co_return;
        }
        const bool probe =
            PasteInsertionContextPolicy::shouldProbePasteMenu(currentContext, decision, editing);
        // The user's clipboard, read whole before the menu probe or the paste puts the text on it. Where it
        // cannot be, nothing touches the clipboard: the text is typed, or left on the prompt.
        std::optional<PasteboardSnapshot> snapshot;
        bool clipboardRead = false;
        const auto readClipboard = [&parts, decided] {
            return parts.snapshotReader->awaitSnapshot(*parts.pasteboard, decided + clipboardReadWait);
        };
        if (probe) {
            snapshot = co_await readClipboard();
            if (!self)
                co_return;
            clipboardRead = true;
            clipboardUnsaved = !snapshot;
            if (snapshot) {
                decision = co_await parts.inserter->pasteMenuFallbackDecisionWithTemporaryPasteboardProbe(
                    text, snapshot, {}, deadline);
                if (!self)
                    co_return;
                CommonKit::logInfo(QStringLiteral("Paste menu fallback probe: ") + decision.reason,
                                   dictationInsertionLog);
            } else {
                CommonKit::logInfo(QStringLiteral("Paste menu fallback probe skipped: clipboard not saved"),
                                   dictationInsertionLog);
            }
        }
        bool inserted = false;
        // Before the text goes in a second time: the accessibility insertion may have landed since.
        const TextInserter::ReadBack landed = insertion.uncertain
                                                  ? co_await parts.inserter->readBackAgain(insertion, text)
                                                  : TextInserter::ReadBack::differs;
        if (!self)
            co_return;
        if (landed == TextInserter::ReadBack::unchanged && insertion.reportedDone && fieldKey) {
            CommonKit::logInfo(
                QStringLiteral("AX insertion dropped by the application; fields of this role get "
                               "the text by the fallback for 7 days"),
                dictationInsertionLog);
            cache->recordDroppedAccessibleInsertion(*fieldKey, now);
        }
        if (landed == TextInserter::ReadBack::matches) {
            CommonKit::logInfo(QStringLiteral("Fallback insertion skipped: text_in_field"),
                               dictationInsertionLog);
            element = insertion.uncertain;
            viaAccessibility = true;
            inserted = true;
        } else if (landed == TextInserter::ReadBack::unreadable) {
            CommonKit::logInfo(QStringLiteral("Fallback insertion skipped: field_unreadable"),
                               dictationInsertionLog);
        } else if (PasteInsertionContextPolicy::shouldSkipPasteFallback(currentContext, decision, editing)) {
            CommonKit::logInfo(QStringLiteral("Fallback insertion skipped: non_editable_surface_context:") +
                                   decision.reason,
                               dictationInsertionLog);
        } else if (!decision.allowsPaste) {
            CommonKit::logInfo(QStringLiteral("Fallback insertion skipped: ") + decision.reason,
                               dictationInsertionLog);
        } else if (Clock::now() > deadline) {
            const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - decided);
            CommonKit::logWarning(
                QStringLiteral("Fallback insertion dropped: decided %1 ms ago").arg(age.count()),
                dictationInsertionLog);
        } else if (route == TextInsertionRoute::accessibilityFirst && m_inputMethodEmulationEnabled) {
            inserted = co_await parts.inserter->insertTextViaTyping(text);
            typed = true;
        } else {
            if (!clipboardRead) {
                snapshot = co_await readClipboard();
                if (!self)
                    co_return;
                clipboardUnsaved = !snapshot;
            }
            if (snapshot) {
                inserted = co_await parts.inserter->insertText(text, snapshot, decided, insertion.treeOff);
            } else if (route == TextInsertionRoute::accessibilityFirst) {
                // Keys carry the text where a paste would lose the user's clipboard.
                CommonKit::logInfo(QStringLiteral("Clipboard not saved whole: the text is typed"),
                                   dictationInsertionLog);
                inserted = co_await parts.inserter->insertTextViaTyping(text);
                typed = true;
            } else {
                CommonKit::logInfo(QStringLiteral("Clipboard not saved whole and the text cannot be typed"),
                                   dictationInsertionLog);
            }
        }
        if (!self)
            co_return;
        if (!inserted) {
            prompt(QStringLiteral("Auto-insert failed, "));
            co_return;
        }
    }

    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    CommonKit::logInfo(QStringLiteral("Text auto-inserted after Fn release"), dictationInsertionLog);
    logDictationInsertionRoute(viaAccessibility ? DictationInsertionRoute::accessible
                               : typed          ? DictationInsertionRoute::typing
                                                : DictationInsertionRoute::paste);
    if (viaAccessibility && !editing)
        learnFromAccessibilityInsertion(service, element, text, currentContext, parts.editDetectionEnabled);
    clearSnapshotReader();
}

// What the field shows after the text teaches the capability cache. The reads go through the accessibility
// thread after the insertion ended: the dictation's result does not wait for them.
void DictationInsertion::learnFromAccessibilityInsertion(AccessibilityService* service,
                                                         AccessibleElement element, QString text,
                                                         const std::optional<DictationContext>& context,
                                                         std::function<bool()> editDetectionEnabled) {
    const std::optional<FieldCapabilityKey> key =
        context ? std::optional(DictationContexts::fieldCapabilityKey(*context)) : std::nullopt;
    CommonKit::launch(
        &m_session.sessionObject(),
        [service, element = std::move(element), text = std::move(text), key,
         cache = m_collaborators.fieldCapabilityCache,
         editDetectionEnabled =
             std::move(editDetectionEnabled)](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (key) {
                const CapabilityObservation observation = co_await service->run([service, element, text] {
                    return FieldCapabilityProbe::observe(*service, element, text);
                });
                cache->recordObservation(*key, observation);
            }
            if (!editDetectionEnabled())
                co_return;
            const std::optional<FieldCapability> capability = key ? cache->capability(*key) : std::nullopt;
            const std::optional<InsertionStrategy> strategy =
                capability ? std::optional(capability->strategy) : std::nullopt;
            if (strategy == InsertionStrategy::cursorAnchored || strategy == InsertionStrategy::skip) {
                CommonKit::logInfo(QStringLiteral("EditTracker skipped — capability strategy=") +
                                       insertionStrategyRawValue(*strategy),
                                   dictationInsertionLog);
            } else {
                CommonKit::logInfo(
                    QStringLiteral("EditTracker skipped — auto-dictionary disabled in Settings"),
                    dictationInsertionLog);
            }
        });
}

void DictationInsertion::presentInsertionFallback(InsertFallbackPresentation presentation) {
    presentInsertionFallback(presentation, m_session.transcribedText());
}

void DictationInsertion::presentInsertionFallback(InsertFallbackPresentation presentation,
                                                  const QString& text) {
    const bool copied = !presentation.leavesClipboard && copyTextToClipboard(text);
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    const ClipboardRecoveryState state =
        copied ? ClipboardRecoveryState::copied : ClipboardRecoveryState::needsCopy;
    if (presentation.isSelectionEditResult)
        m_overlayPresenter->setPopup(PopupContent{PopupContent::VoiceCommandResult{state}});
    else
        m_overlayPresenter->setPopup(PopupContent{PopupContent::ClipboardPrompt{state}});
    m_overlayPresenter->scheduleDismiss(999.0);
}

bool DictationInsertion::copyToClipboard() {
    return copyTextToClipboard(m_session.transcribedText());
}

bool DictationInsertion::copyTextToClipboard(const QString& text) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("copyToClipboard: transcribedText is empty, skipping"),
                              dictationInsertionLog);
        return false;
    }
    if (!writeAndVerify(*insertionParts().pasteboard, text)) {
        CommonKit::logError(QStringLiteral("copyToClipboard failed"), dictationInsertionLog);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("copyToClipboard chars=") + QString::number(text.size()),
                       dictationInsertionLog);
    return true;
}

void DictationInsertion::copyToClipboardFromOverlay() {
    if (!copyToClipboard())
        return;
    m_overlayPresenter->setPopup(std::nullopt);
    m_overlayPresenter->setToast(ToastContent{ToastContent::Success{false}});
    CommonKit::logInfo(QStringLiteral("Copied to clipboard from overlay prompt"), dictationInsertionLog);
    m_overlayPresenter->scheduleDismiss(1.5);
}

bool DictationInsertion::copyLastSuccessfulTranscription(Pasteboard& pasteboard) {
    if (!m_session.lastSuccessfulTranscription())
        return false;
    return writeAndVerify(pasteboard, m_session.lastSuccessfulTranscription()->text);
}

} // namespace OrvoKeyboardHelper
