#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <Services/AccessibilityPreparation.h>
#include <Services/AccessibilityService.h>
#include <Services/AccessibleTreeOffPolicy.h>
#include <Services/InsertionReadBack.h>
#include <Services/Pasteboard.h>
#include <Services/PrimarySelectionPaste.h>
#include <Services/SyntheticKeyboard.h>
#include <Services/TerminalRecognizer.h>
#include <Services/TextInserter.h>
#include <algorithm>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory textInserterLog{QStringLiteral("TextInserter")};
constexpr std::chrono::milliseconds insertionMessagingTimeout{1500};

const QSet<QString> editableRoles{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                  QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
const QSet<QString> clearlyNonEditableRoles{
    QStringLiteral("AXButton"),      QStringLiteral("AXCheckBox"),
    QStringLiteral("AXColorWell"),   QStringLiteral("AXDisclosureTriangle"),
    QStringLiteral("AXGrid"),        QStringLiteral("AXImage"),
    QStringLiteral("AXIncrementor"), QStringLiteral("AXLink"),
    QStringLiteral("AXList"),        QStringLiteral("AXMenu"),
    QStringLiteral("AXMenuBar"),     QStringLiteral("AXMenuButton"),
    QStringLiteral("AXMenuItem"),    QStringLiteral("AXOutline"),
    QStringLiteral("AXPopUpButton"), QStringLiteral("AXProgressIndicator"),
    QStringLiteral("AXRadioButton"), QStringLiteral("AXRadioGroup"),
    QStringLiteral("AXScrollArea"),  QStringLiteral("AXSlider"),
    QStringLiteral("AXSplitter"),    QStringLiteral("AXStaticText"),
    QStringLiteral("AXTabGroup"),    QStringLiteral("AXTable"),
    QStringLiteral("AXToolbar"),     QStringLiteral("AXWebArea")};
const QSet<QString> standardPasteMenuTitles{QStringLiteral("paste"), QStringLiteral("粘贴")};

QString operationID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

QString elapsed(const QElapsedTimer& timer) {
    return QString::asprintf("%.3f", double(timer.nsecsElapsed()) / 1e6);
}

// The process's own, made on first use.
TextInserter* sharedTextInserter = nullptr;

QString insertionFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// `expired` when the search gave up at `deadline`.
AccessibleElement findPasteMenuItem(AccessibilityService& service, const AccessibleElement& element,
                                    int depth, int& visited, std::chrono::steady_clock::time_point deadline,
                                    bool& expired) {
    expired = expired || std::chrono::steady_clock::now() > deadline;
    if (depth > 5 || visited > 299 || expired)
        return {};
    ++visited;
    if (TextInserter::isPasteMenuItem(service.role(element), service.title(element),
                                      service.menuItemCommandCharacter(element)))
        return element;
    for (const AccessibleElement& child : service.children(element)) {
        if (const AccessibleElement found =
                findPasteMenuItem(service, child, depth + 1, visited, deadline, expired))
            return found;
    }
    return {};
}

} // namespace

TextInserter::TextInserter(DesktopServices desktop, QObject* parent)
    : QObject(parent)
    , m_desktop(std::move(desktop))
    , m_primarySelection(new PrimarySelectionPaste(m_desktop.pasteboard, m_desktop.front, this)) {
    connect(m_primarySelection, &PrimarySelectionPaste::unread, this, &TextInserter::pasteUnread);
}

TextInserter& TextInserter::shared() {
    if (!sharedTextInserter)
        sharedTextInserter = new TextInserter(DesktopServices::shared());
    return *sharedTextInserter;
}

TextInserter* TextInserter::sharedIfMade() {
    return sharedTextInserter;
}

QCoro::Task<std::optional<TerminalRecognizer::Paste>> TextInserter::terminalPaste(bool treeOff) {
    const std::optional<FrontmostApplication> front = m_desktop.front();
    if (!front)
        co_return std::nullopt;
    TerminalRecognizer& terminals = TerminalRecognizer::shared();
    // A terminal inside another program shows only in its focused element's role.
    bool terminalRole = false;
    if (!treeOff && !terminals.isTerminalApplication(*front)) {
        AccessibilityService& service = m_desktop.accessibility;
        terminalRole = co_await service.run([&service, pid = front->processIdentifier] {
            const AccessibleElement element = service.focusedElement(service.applicationElement(pid)).element;
            return element && service.isTerminal(element);
        });
    }
    co_return terminals.paste(*front, terminalRole);
}

QCoro::Task<bool> TextInserter::frontIsTerminal() {
    co_return (co_await terminalPaste()).has_value();
}

QCoro::Task<TextInserter::PasteChord> TextInserter::pasteChord(bool treeOff) {
    const PasteChord control{Qt::ControlModifier, Qt::Key_V, false, QStringLiteral("ctrl+v")};
    const std::optional<TerminalRecognizer::Paste> paste = co_await terminalPaste(treeOff);
    if (!paste)
        co_return control;
    switch (*paste) {
    case TerminalRecognizer::Paste::controlShiftV:
        co_return PasteChord{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V, false,
                             QStringLiteral("ctrl+shift+v")};
    case TerminalRecognizer::Paste::shiftInsert:
        co_return PasteChord{Qt::ShiftModifier, Qt::Key_Insert, true, QStringLiteral("shift+insert")};
    }
    co_return control;
}

QCoro::Task<TextInserter::AccessibilityInsertion> TextInserter::insertTextViaAX(QString text,
                                                                                bool endWhenUnchanged) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("Attempted to insert empty text via AX"), textInserterLog);
        co_return AccessibilityInsertion();
    }
    enum class Outcome { untrusted, noElement, treeOff, refused, sent };
    struct Attempt {
        Outcome outcome = Outcome::noElement;
        AccessibleElement element;
        std::optional<QString> before;
        // The application answered that the text is in; without an answer it may or may not be.
        bool reportedDone = false;
        InsertionReadBack::Result readBack;
    };
    const QPointer<TextInserter> guard(this);
    AccessibilityService& service = m_desktop.accessibility;
    AccessibilityPreparation& prepare = m_desktop.prepare;
    const Attempt attempt = co_await service.run([&service, &prepare, front = m_desktop.front(), text] {
        Attempt a;
        if (!service.isTrusted()) {
            a.outcome = Outcome::untrusted;
            return a;
        }
        if (!front)
            return a;
        service.setMessagingTimeout(insertionMessagingTimeout);
        prepare.prepareAccessibilityForFrontmostAppBlocking(front);
        const AccessibleElement application = service.applicationElement(front->processIdentifier);
        a.element = service.focusedElement(application).element;
        if (!a.element) {
            if (AccessibleTreeOffPolicy::keepsTreeOff(service, application, *front))
                a.outcome = Outcome::treeOff;
            return a;
        }
        a.before = service.value(a.element);
        const std::optional<bool> done = service.setSelectedText(a.element, text);
        if (done == false) {
            a.outcome = Outcome::refused;
            return a;
        }
        a.outcome = Outcome::sent;
        a.reportedDone = done.has_value();
        a.readBack = InsertionReadBack::read(service, a.element, text, a.before);
        return a;
    });
    if (!guard)
        co_return AccessibilityInsertion();
    // Where the text goes in by a fallback, as in a field that offers no accessible editing, the message
    // says so without an error: the dictation has not failed.
    switch (attempt.outcome) {
    case Outcome::untrusted:
        CommonKit::logError(QStringLiteral("Cannot use AX insertion - Accessibility permission required"),
                            textInserterLog);
        co_return AccessibilityInsertion();
    case Outcome::noElement:
        CommonKit::logInfo(QStringLiteral("No focused element for AX insertion"), textInserterLog);
        co_return AccessibilityInsertion();
    case Outcome::treeOff:
        CommonKit::logInfo(
            QStringLiteral(
                "No focused element for AX insertion: the application keeps its accessible tree off"),
            textInserterLog);
        co_return AccessibilityInsertion{.treeOff = true};
    case Outcome::refused:
        CommonKit::logInfo(QStringLiteral("AX insertion failed (AXError -25200)"), textInserterLog);
        co_return AccessibilityInsertion();
    case Outcome::sent:
        break;
    }
    // An application may apply the text, and move its caret, a while after it answered: read again until
    // the text shows or the bound passes, unless a field left as it was is known to stay so.
    const std::optional<InsertionReadBack::Waited> waited = co_await InsertionReadBack::awaitText(
        service, attempt.element, text, attempt.before, attempt.readBack, endWhenUnchanged, guard.get());
    if (!guard || !waited)
        co_return AccessibilityInsertion();
    const InsertionReadBack::Result& last = waited->last;
    const qsizetype characters = CommonKit::graphemeCount(text);
    if (last.status == ReadBack::matches) {
        CommonKit::logInfo(QStringLiteral("Text inserted via AX (%1 chars, verified)").arg(characters),
                           textInserterLog);
        co_return AccessibilityInsertion{attempt.element, {}, {}, true};
    }
    CommonKit::logDebug(last.message, textInserterLog);
    if (attempt.reportedDone && !waited->lastAnswered) {
        CommonKit::logWarning(
            QStringLiteral("AX insertion reported done but could not be read back; trusted (%1 chars)")
                .arg(characters),
            textInserterLog);
        co_return AccessibilityInsertion{attempt.element, {}, {}, true};
    }
    if (attempt.reportedDone && endWhenUnchanged && last.status == ReadBack::unchanged)
        CommonKit::logInfo(QStringLiteral("AX insertion left the field as it was, as its application does; "
                                          "not read again"),
                           textInserterLog);
    else if (attempt.reportedDone)
        CommonKit::logWarning(QStringLiteral("AX insertion returned success but verification failed"),
                              textInserterLog);
    else
        CommonKit::logWarning(QStringLiteral("AX insertion failed (AXError -25204)"), textInserterLog);
    co_return AccessibilityInsertion{{}, attempt.element, attempt.before, attempt.reportedDone};
}

QCoro::Task<AccessibleElement> TextInserter::insertTextViaAXReturningElement(QString text) {
    co_return (co_await insertTextViaAX(std::move(text))).element;
}

QCoro::Task<TextInserter::ReadBack> TextInserter::readBackAgain(AccessibilityInsertion insertion,
                                                                QString text) {
    AccessibilityService& service = m_desktop.accessibility;
    const InsertionReadBack::Result result =
        co_await service.run([&service, insertion = std::move(insertion), text] {
            service.setMessagingTimeout(insertionMessagingTimeout);
            return InsertionReadBack::read(service, insertion.uncertain, text, insertion.textBefore);
        });
    co_return result.status;
}

TextInserter::PasteboardTextReadback TextInserter::verifyPasteboardText(const QString& expected,
                                                                        Pasteboard& pasteboard) {
    const std::optional<QString> current = pasteboard.string();
    if (!current)
        return {false, std::nullopt, pasteboard.changeCount()};
    return {current->normalized(QString::NormalizationForm_D) ==
                expected.normalized(QString::NormalizationForm_D),
            CommonKit::graphemeCount(*current), pasteboard.changeCount()};
}

std::optional<qint64> TextInserter::restorePasteboard(const std::optional<PasteboardSnapshot>& snapshot,
                                                      const QString& operationID, qint64 expectedChangeCount,
                                                      const std::optional<QString>& expectedCurrentText) {
    Pasteboard& pasteboard = m_desktop.pasteboard;
    if (!snapshot || pasteboard.changeCount() != expectedChangeCount)
        return std::nullopt;
    if (expectedCurrentText) {
        const PasteboardTextReadback readback = verifyPasteboardText(*expectedCurrentText, pasteboard);
        if (!readback.matches || !pasteboard.ownsContents()) {
            CommonKit::logInfo(QStringLiteral("Skipped clipboard restore op=%1 reason=pasteboard_changed "
                                              "currentChars=%2 changeCount=%3->%4")
                                   .arg(operationID)
                                   .arg(readback.characterCount.value_or(-1))
                                   .arg(snapshot->changeCount)
                                   .arg(expectedChangeCount),
                               textInserterLog);
            return std::nullopt;
        }
    }
    if (pasteboard.changeCount() != expectedChangeCount)
        return std::nullopt;
    if (!pasteboard.writeItems(*snapshot) && !snapshot->items.isEmpty())
        return std::nullopt;
    const qint64 restored = pasteboard.changeCount();
    CommonKit::logDebug(QStringLiteral("Restored clipboard op=%1 items=%2 changeCount=%3->%4->%5")
                            .arg(operationID)
                            .arg(snapshot->items.size())
                            .arg(snapshot->changeCount)
                            .arg(expectedChangeCount)
                            .arg(restored),
                        textInserterLog);
    return restored;
}

QCoro::Task<bool> TextInserter::insertText(QString text, std::optional<PasteboardSnapshot> snapshot,
                                           std::optional<std::chrono::steady_clock::time_point> decidedAt,
                                           bool treeOff) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("Attempted to insert empty text"), textInserterLog);
        co_return false;
    }
    const QPointer<TextInserter> guard(this);
    Pasteboard& pasteboard = m_desktop.pasteboard;
    const QString op = operationID();
    QElapsedTimer timer;
    timer.start();
    CommonKit::logInfo(QStringLiteral("Paste insert started op=%1 chars=%2 utf16=%3")
                           .arg(op)
                           .arg(CommonKit::graphemeCount(text))
                           .arg(text.size()),
                       textInserterLog);
    if (snapshot && snapshot->changeCount != pasteboard.changeCount())
        snapshot.reset();

    const qint64 before = pasteboard.changeCount();
    pasteboard.clear();
    const qint64 afterClear = pasteboard.changeCount();
    const bool didWrite = pasteboard.setString(text);
    const qint64 written = pasteboard.changeCount();
    const PasteboardTextReadback readback = verifyPasteboardText(text, pasteboard);
    if (!didWrite || !readback.matches) {
        CommonKit::logError(
            QStringLiteral("Pasteboard write failed before simulated paste op=%1 didWrite=%2 "
                           "readbackMatches=%3 readbackChars=%4 changeCount=%5->%6->%7 elapsedMs=%8")
                .arg(op, insertionFlag(didWrite), insertionFlag(readback.matches))
                .arg(readback.characterCount.value_or(-1))
                .arg(before)
                .arg(afterClear)
                .arg(written)
                .arg(elapsed(timer)),
            textInserterLog);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    CommonKit::logDebug(
        QStringLiteral("Pasteboard write verified op=%1 changeCount=%2->%3->%4 chars=%5 elapsedMs=%6")
            .arg(op)
            .arg(before)
            .arg(afterClear)
            .arg(written)
            .arg(CommonKit::graphemeCount(text))
            .arg(elapsed(timer)),
        textInserterLog);
    if (pasteboard.changeCount() != written)
        co_return false;
    const PasteboardTextReadback again = verifyPasteboardText(text, pasteboard);
    if (!again.matches) {
        CommonKit::logError(QStringLiteral("Pasteboard changed before simulated paste op=%1 prePasteChars=%2 "
                                           "changeCount=%3->%4 elapsedMs=%5")
                                .arg(op)
                                .arg(again.characterCount.value_or(-1))
                                .arg(written)
                                .arg(again.changeCount)
                                .arg(elapsed(timer)),
                            textInserterLog);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    // Never Ctrl+V into a terminal, which reads it as a control character.
    const PasteChord chord = co_await pasteChord(treeOff);
    if (!guard)
        co_return false;
    // The user's primary selection, which the terminal's paste borrows once no earlier paste's read is
    // awaited: the wait is for the terminal, and the deadline does not count it.
    PrimarySelectionPaste::Turn primary;
    if (chord.primarySelection) {
        std::optional<PrimarySelectionPaste::Turn> turn =
            co_await m_primarySelection->awaitTurn(primarySelectionReadBudget);
        if (!guard)
            co_return false;
        if (!turn) {
            CommonKit::logWarning(
                QStringLiteral("Fallback insertion dropped: another application came to the "
                               "front while its keys waited for an earlier paste's read op=%1")
                    .arg(op),
                textInserterLog);
            restorePasteboard(snapshot, op, written, std::nullopt);
            co_return false;
        }
        primary = std::move(*turn);
    }
    if (decidedAt && std::chrono::steady_clock::now() > *decidedAt + fallbackDeadline + primary.held) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - *decidedAt);
        CommonKit::logWarning(
            QStringLiteral("Fallback insertion dropped: decided %1 ms ago, before its keys op=%2")
                .arg(age.count())
                .arg(op),
            textInserterLog);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    if (chord.primarySelection && !m_primarySelection->lend(text, primary)) {
        CommonKit::logError(QStringLiteral("Primary selection refused before simulated paste op=%1").arg(op),
                            textInserterLog);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    const QPointer<PrimarySelectionPaste> primarySelection(m_primarySelection);
    const bool pasted = co_await m_desktop.keyboard.sendChord(chord.modifiers, chord.key, keyEventDelay);
    // The terminal reads the primary selection when it gets to the keys, which may be seconds later: the
    // user's selection waits for that read. Whatever became of this inserter, the loan ends.
    if (chord.primarySelection && primarySelection)
        primarySelection->keysSent(pasted, text, primarySelectionReadBound);
    else if (chord.primarySelection && pasted)
        pasteboard.returnPrimarySelectionOnceRead(primarySelectionReadBound);
    else if (chord.primarySelection)
        pasteboard.restorePrimarySelection();
    if (!guard)
        co_return false;
    if (!pasted) {
        CommonKit::logError(QStringLiteral("Failed to create command down event op=%1").arg(op),
                            textInserterLog);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    CommonKit::logDebug(QStringLiteral("Paste command simulated op=%1 keys=%2").arg(op, chord.name),
                        textInserterLog);
    // The user's clipboard comes back only while it still holds our dictation, as we wrote it.
    auto restore = [this, snapshot, op, written, text] {
        const bool restored = restorePasteboard(snapshot, op, written, text).has_value();
        Q_EMIT restoreFinished(op, restored);
    };
    m_pendingRestores.append({op, std::move(restore)});
    QTimer::singleShot(restoreDelay, this, [this, op] { runPendingRestore(op); });
    CommonKit::logInfo(QStringLiteral("Paste insert initiated op=%1 restoreDelayMs=%2 elapsedMs=%3")
                           .arg(op)
                           .arg(restoreDelay.count())
                           .arg(elapsed(timer)),
                       textInserterLog);
    co_return true;
}

void TextInserter::runPendingRestore(const QString& operationID) {
    const auto found =
        std::find_if(m_pendingRestores.begin(), m_pendingRestores.end(),
                     [&operationID](const auto& pending) { return pending.first == operationID; });
    if (found == m_pendingRestores.end())
        return;
    const std::function<void()> restore = std::move(found->second);
    m_pendingRestores.erase(found);
    restore();
}

void TextInserter::restorePendingNow() {
    while (!m_pendingRestores.isEmpty())
        runPendingRestore(m_pendingRestores.first().first);
}

QCoro::Task<bool> TextInserter::insertTextViaTyping(QString text,
                                                    std::optional<std::chrono::microseconds> charDelay) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("Attempted to type empty text"), textInserterLog);
        co_return false;
    }
    const std::chrono::microseconds delay = charDelay.value_or(defaultTypingCharDelay);
    const qsizetype count = CommonKit::graphemeCount(text);
    CommonKit::logInfo(QStringLiteral("Typing text (%1 chars, %2µs delay)").arg(count).arg(delay.count()),
                       textInserterLog);
    if (!co_await m_desktop.keyboard.typeText(text, delay)) {
        CommonKit::logError(QStringLiteral("Failed to create key-down event for typing"), textInserterLog);
        co_return false;
    }
    CommonKit::logInfo(QStringLiteral("Typing completed (%1 chars)").arg(count), textInserterLog);
    co_return true;
}

PasteFallbackDecision
TextInserter::pasteFallbackDecision(const std::optional<FocusedElementPasteFallbackInfo>& info) {
    if (!info)
        return {true, QStringLiteral("focused_element_unknown")};
    if (info->role && editableRoles.contains(*info->role))
        return {true, QStringLiteral("editable_role")};
    if (info->hasEditableAncestor)
        return {true, QStringLiteral("editable_ancestor")};
    if (info->selectedTextSettable == true)
        return {true, QStringLiteral("selected_text_settable")};
    if (info->valueSettable == true)
        return {true, QStringLiteral("value_settable")};
    if (!info->role)
        return {true, QStringLiteral("unknown_role")};
    if (clearlyNonEditableRoles.contains(*info->role))
        return {false, QStringLiteral("non_editable_role:") + *info->role};
    return {true, QStringLiteral("unknown_role")};
}

QCoro::Task<PasteFallbackDecision> TextInserter::focusedElementPasteFallbackDecision() {
    struct Read {
        std::optional<FocusedElementPasteFallbackInfo> info;
        bool treeOff = false;
    };
    AccessibilityService& service = m_desktop.accessibility;
    AccessibilityPreparation& prepare = m_desktop.prepare;
    const Read read = co_await service.run([&service, &prepare, front = m_desktop.front()] {
        Read result;
        if (!front || !service.isTrusted())
            return result;
        service.setMessagingTimeout(insertionMessagingTimeout);
        prepare.prepareAccessibilityForFrontmostAppBlocking(front);
        const AccessibleElement application = service.applicationElement(front->processIdentifier);
        const AccessibleElement element = service.focusedElement(application).element;
        if (!element) {
            result.treeOff = AccessibleTreeOffPolicy::keepsTreeOff(service, application, *front);
            return result;
        }
        result.info = FocusedElementPasteFallbackInfo{
            service.role(element), service.hasEditableAncestor(element),
            service.isSelectedTextSettable(element), service.isValueSettable(element)};
        return result;
    });
    // The field of an application that keeps its tree off is unknown, but it is where the keys go.
    if (read.treeOff)
        co_return AccessibleTreeOffPolicy::pasteDecision;
    co_return pasteFallbackDecision(read.info);
}

bool TextInserter::isPasteMenuItem(const std::optional<QString>& role, const std::optional<QString>& title,
                                   const std::optional<QString>& commandCharacter) {
    if (role != QStringLiteral("AXMenuItem"))
        return false;
    // Mnemonic markers ("&Paste") are not part of the title a user reads.
    const QString lowered = title ? title->trimmed().remove(QLatin1Char('&')).toLower() : QString();
    if (title && standardPasteMenuTitles.contains(lowered))
        return true;
    return commandCharacter && commandCharacter->toLower() == QLatin1String("v") &&
           (!title ||
            (!lowered.contains(QLatin1String("style")) && !lowered.contains(QStringLiteral("格式"))));
}

QCoro::Task<PasteFallbackDecision>
TextInserter::frontmostPasteMenuDecision(std::chrono::steady_clock::time_point deadline) {
    AccessibilityService& service = m_desktop.accessibility;
    const std::optional<FrontmostApplication> front = m_desktop.front();
    if (!front)
        co_return PasteFallbackDecision{false, QStringLiteral("paste_menu_no_frontmost_app")};
    co_return co_await service.run([&service, pid = front->processIdentifier, deadline] {
        service.setMessagingTimeout(menuProbeAXTimeout);
        PasteFallbackDecision decision;
        const AccessibleElement menuBar = service.menuBar(service.applicationElement(pid));
        if (!menuBar) {
            decision = {false, QStringLiteral("paste_menu_unavailable:0")};
        } else {
            int visited = 0;
            bool expired = false;
            const AccessibleElement item = findPasteMenuItem(service, menuBar, 0, visited, deadline, expired);
            if (!item && expired) {
                decision = {false, QStringLiteral("paste_menu_probe_timed_out")};
            } else if (!item) {
                decision = {false, QStringLiteral("paste_menu_item_missing")};
            } else if (const std::optional<bool> enabled = service.isEnabled(item); !enabled) {
                decision = {false, QStringLiteral("paste_menu_enabled_unreadable:-25200")};
            } else {
                decision = *enabled ? PasteFallbackDecision{true, QStringLiteral("paste_menu_enabled")}
                                    : PasteFallbackDecision{false, QStringLiteral("paste_menu_disabled")};
            }
        }
        service.setMessagingTimeout(insertionMessagingTimeout);
        return decision;
    });
}

QCoro::Task<PasteFallbackDecision> TextInserter::pasteMenuFallbackDecisionWithTemporaryPasteboardProbe(
    QString text, std::optional<PasteboardSnapshot>& snapshot,
    std::function<PasteFallbackDecision()> menuDecision, std::chrono::steady_clock::time_point deadline) {
    Pasteboard& pasteboard = m_desktop.pasteboard;
    const QString op = QStringLiteral("menuProbe-") + operationID();
    if (snapshot && snapshot->changeCount != pasteboard.changeCount())
        snapshot.reset();
    pasteboard.clear();
    const bool didWrite = pasteboard.setString(text);
    const qint64 written = pasteboard.changeCount();
    const PasteboardTextReadback readback = verifyPasteboardText(text, pasteboard);
    if (didWrite && readback.matches) {
        const PasteFallbackDecision decision =
            menuDecision ? menuDecision() : co_await frontmostPasteMenuDecision(deadline);
        if (const std::optional<qint64> restored = restorePasteboard(snapshot, op, written, text))
            snapshot->changeCount = *restored;
        else
            snapshot.reset();
        co_return decision;
    }
    if (pasteboard.changeCount() != written) {
        CommonKit::logInfo(
            QStringLiteral("Skipped clipboard restore op=%1 "
                           "reason=pasteboard_changed_after_menu_probe_write_failure changeCount=%2->%3")
                .arg(op)
                .arg(written)
                .arg(pasteboard.changeCount()),
            textInserterLog);
    } else {
        restorePasteboard(snapshot, op, written, std::nullopt);
    }
    snapshot.reset();
    co_return PasteFallbackDecision{false, QStringLiteral("paste_menu_probe_write_failed")};
}

} // namespace OrvoKeyboardHelper
