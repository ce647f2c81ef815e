#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <Models/FocusedElementPasteFallbackInfo.h>
#include <Models/FrontmostApplication.h>
#include <Models/PasteFallbackDecision.h>
#include <Models/PasteboardSnapshot.h>
#include <Services/AccessibleElement.h>
#include <Services/DesktopServices.h>
#include <Services/InsertionReadBack.h>
#include <Services/TerminalRecognizer.h>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace OrvoKeyboardHelper {

class AccessibilityService;
class PrimarySelectionPaste;

// Puts a finished dictation into the focused field: through the accessibility interface (verified by
// reading it back), by a paste that gives the user's clipboard back 1 s later while we still own it with
// the dictation on it (a terminal's primary selection once the terminal has read it), or by typing. Also
// decides whether a paste can work at all (the focused element's role, the front application's Edit > Paste
// item). Main thread; accessibility calls run on the service's thread.
//
// A read-back that could not read (no answer, no caret, no text) is not one that read something else: an
// insertion the application reported done is read again for a while (it may apply the text and move its
// caret late) and then trusted; only text read that differs makes the insertion unverified, and a
// fallback looks at the field once more before it puts the text in a second time.
class TextInserter : public QObject {
    Q_OBJECT

public:
    struct PasteboardTextReadback {
        bool matches = false;
        std::optional<qint64> characterCount;
        qint64 changeCount = 0;
        friend bool operator==(const PasteboardTextReadback&, const PasteboardTextReadback&) = default;
    };

    static constexpr std::chrono::milliseconds restoreDelay{1000};
    static constexpr std::chrono::milliseconds keyEventDelay{10};
    static constexpr std::chrono::microseconds defaultTypingCharDelay{5000};
    static constexpr std::chrono::milliseconds menuProbeAXTimeout{250};
    // A fallback insertion that has not run this long after it was decided on never runs: by then the
    // user may have moved on to another field or dictation.
    static constexpr std::chrono::milliseconds fallbackDeadline{2000};
    // How long a paste through the primary selection waits to save the user's selection first.
    static constexpr std::chrono::milliseconds primarySelectionReadBudget{250};
    // How long the terminal may take to read a paste through the primary selection before the user's
    // selection is given up rather than given back under a read that may still come.
    static constexpr std::chrono::milliseconds primarySelectionReadBound{4000};

    // `unchanged`: the field reads exactly as before the insertion.
    using ReadBack = InsertionReadBack::Status;
    // What an accessibility insertion achieved.
    struct AccessibilityInsertion {
        // The element that took the text: read back at its caret, or reported done by the application and
        // unreadable since (trusted). Empty when the text did not go in for certain.
        AccessibleElement element;
        // The focused element the text may have gone into unseen (the application reported the insertion
        // done but what was read differed, or it did not answer): a fallback looks there again first.
        AccessibleElement uncertain;
        // Its text before the insertion, when it could be read.
        std::optional<QString> textBefore;
        // The application answered that the text is in.
        bool reportedDone = false;
        // The front application keeps its accessible tree off: its field is unknown, but the keys reach it.
        bool treeOff = false;
    };

    explicit TextInserter(DesktopServices desktop, QObject* parent = nullptr);
    static TextInserter& shared();
    // The process's inserter when something made it; nothing otherwise.
    static TextInserter* sharedIfMade();

    // `endWhenUnchanged`: the field's application is known to drop accessible insertions it reports done,
    // so a field that reads as before once it answered is not read again until the bound.
    QCoro::Task<AccessibilityInsertion> insertTextViaAX(QString text, bool endWhenUnchanged = false);
    // The element insertTextViaAX() inserted into.
    QCoro::Task<AccessibleElement> insertTextViaAXReturningElement(QString text);
    // Whether `text` is in the field of an uncertain insertion now: right before the caret, or once more
    // than before the insertion (its caret may move late); `unchanged` when the field reads as before it.
    QCoro::Task<ReadBack> readBackAgain(AccessibilityInsertion insertion, QString text);
    // A paste fallback decided on at `decidedAt` sends its keys only within fallbackDeadline of it: when
    // the target's reads took longer, nothing is sent, the clipboard is given back, and the answer is false.
    // `treeOff`: the front application was found to keep its accessible tree off, so its focused element
    // cannot show a terminal and is not asked.
    QCoro::Task<bool>
    insertText(QString text, std::optional<PasteboardSnapshot> snapshot,
               std::optional<std::chrono::steady_clock::time_point> decidedAt = std::nullopt,
               bool treeOff = false);
    QCoro::Task<bool> insertTextViaTyping(QString text,
                                          std::optional<std::chrono::microseconds> charDelay = {});
    static PasteboardTextReadback verifyPasteboardText(const QString& expected, Pasteboard& pasteboard);
    // The program ends: the deferred restores of pastes still waiting run now, so that the user's
    // clipboard is back before it is handed on.
    void restorePendingNow();
    // Whether the front application is a terminal, by its identity or its focused element's role.
    QCoro::Task<bool> frontIsTerminal();

    QCoro::Task<PasteFallbackDecision> focusedElementPasteFallbackDecision();
    static PasteFallbackDecision
    pasteFallbackDecision(const std::optional<FocusedElementPasteFallbackInfo>& info);
    // The decision with the text on the clipboard for the time of the menu read; `snapshot` is dropped
    // when it could not be put back, else carries the change count of its restore. The menu search stops
    // at `deadline` ("paste_menu_probe_timed_out").
    QCoro::Task<PasteFallbackDecision> pasteMenuFallbackDecisionWithTemporaryPasteboardProbe(
        QString text, std::optional<PasteboardSnapshot>& snapshot,
        std::function<PasteFallbackDecision()> menuDecision = {},
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    static bool isPasteMenuItem(const std::optional<QString>& role, const std::optional<QString>& title,
                                const std::optional<QString>& commandCharacter);

    // Restores the snapshot while the clipboard is still ours as written (count and, when given, text).
    std::optional<qint64> restorePasteboard(const std::optional<PasteboardSnapshot>& snapshot,
                                            const QString& operationID, qint64 expectedChangeCount,
                                            const std::optional<QString>& expectedCurrentText);

Q_SIGNALS:
    // A paste's deferred restore ran (whether or not it restored).
    void restoreFinished(const QString& operationID, bool restored);
    // A paste into a terminal through the primary selection was given up unread: the terminal did not read
    // it within primarySelectionReadBound, or another program took the selection first. Its text went in
    // nowhere.
    void pasteUnread(const QString& text);

private:
    // The keys that paste in the front application: Ctrl+V, or a terminal's own chord, which for xterm
    // and its kin pastes the primary selection, so that the text must be there too.
    struct PasteChord {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key = Qt::Key_V;
        bool primarySelection = false;
        QString name;
    };
    // `treeOff`: by its identity only; a focused element it keeps off the tree has no role to read.
    QCoro::Task<std::optional<TerminalRecognizer::Paste>> terminalPaste(bool treeOff = false);
    QCoro::Task<PasteChord> pasteChord(bool treeOff);
    void runPendingRestore(const QString& operationID);
    QCoro::Task<PasteFallbackDecision>
    frontmostPasteMenuDecision(std::chrono::steady_clock::time_point deadline);

    DesktopServices m_desktop;
    PrimarySelectionPaste* m_primarySelection = nullptr;
    // The deferred restores of pastes, by operation, in the order of their pastes.
    QList<std::pair<QString, std::function<void()>>> m_pendingRestores;
};

} // namespace OrvoKeyboardHelper
