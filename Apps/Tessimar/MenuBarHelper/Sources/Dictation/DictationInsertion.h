#pragma once

#include <Shared/Models/DictationContext.h>

#include <QCoroTask>
#include <QString>

#include <Dictation/DictationStep.h>
#include <Services/AccessibleElement.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

class AccessibilityService;
class ContextCollector;
class Pasteboard;
class PasteboardSnapshotReader;
class TextInserter;
class UnreadPasteOffer;

// The automatic insertion of a dictation's final text into the field the recording started in (through
// accessibility, then typing or a paste the clipboard carries), the prompt to copy it when the text cannot
// go in, and what the field shows afterwards teaching the capability cache. The text is a parameter all
// the way from the machine to the field. Main thread.
class DictationInsertion final : public DictationStep {
public:
    // What the insertion prompt shows: whether the text is the result of a selection edit. The prompt
    // puts the text on the clipboard at once unless the user's clipboard, which could not be saved, is to
    // stay as it is: then it offers the copy.
    struct InsertFallbackPresentation {
        bool isSelectionEditResult = false;
        bool leavesClipboard = false;
    };
    // How long after a fallback was decided on its paste waits for the user's clipboard to be read whole.
    static constexpr std::chrono::milliseconds clipboardReadWait{1500};
    // What insertion and the clipboard use; the defaults are the process-wide services. The collector
    // reads a selection through the clipboard.
    struct InsertionParts {
        AccessibilityService* service = nullptr;
        TextInserter* inserter = nullptr;
        Pasteboard* pasteboard = nullptr;
        PasteboardSnapshotReader* snapshotReader = nullptr;
        ContextCollector* collector = nullptr;
        std::function<void()> abortEditTracking;
        // Whether the user turned edit detection on.
        std::function<bool()> editDetectionEnabled;
    };

    explicit DictationInsertion(DictationSession& session);
    ~DictationInsertion();

    void setInsertionParts(InsertionParts parts);
    const InsertionParts& insertionParts();
    // Whether text that accessibility would take is typed instead.
    bool inputMethodEmulationEnabled() const { return m_inputMethodEmulationEnabled; }
    void setInputMethodEmulationEnabled(bool value) { m_inputMethodEmulationEnabled = value; }

    // The state machine's insertion: the final text goes into the field the recording started in, with no
    // statistics fold in between, and the dictation's record is saved once it is in.
    QCoro::Task<> insertText(QString text);
    QCoro::Task<> performAutoInsert(QString text);
    // The prompt to copy `text`, which could not go in.
    void presentInsertionFallback(InsertFallbackPresentation presentation, const QString& text);
    void presentInsertionFallback(InsertFallbackPresentation presentation);

    // The overlay's copy button: the shown text onto the clipboard, then a confirmation.
    void copyToClipboardFromOverlay();
    bool copyToClipboard();
    bool copyTextToClipboard(const QString& text);
    // The popover's copy of the newest saved transcription.
    bool copyLastSuccessfulTranscription(Pasteboard& pasteboard);

private:
    void learnFromAccessibilityInsertion(AccessibilityService* service, AccessibleElement element,
                                         QString text,
                                         const std::optional<OrvoKeyboard::DictationContext>& context,
                                         std::function<bool()> editDetectionEnabled);

    std::optional<InsertionParts> m_insertionParts;
    bool m_inputMethodEmulationEnabled = false;
    // A paste into a terminal given up unread is offered as the prompt offers a text that could not go in.
    std::unique_ptr<UnreadPasteOffer> m_unreadPastes;
};

} // namespace OrvoKeyboardHelper
