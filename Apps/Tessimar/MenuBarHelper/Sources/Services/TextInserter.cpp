#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <Services/AccessibilityService.h>
#include <Services/AtspiAccessibilityService.h>
#include <Services/AtspiPrepare.h>
#include <Services/Pasteboard.h>
#include <Services/SyntheticKeyboard.h>
#include <Services/TerminalRecognizer.h>
#include <Services/TextInserter.h>
#include <Services/X11Pasteboard.h>
#include <Services/XTestSyntheticKeyboard.h>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory category{QStringLiteral("TextInserter")};
constexpr std::chrono::milliseconds messagingTimeout{1500};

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

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

AccessibleElement findPasteMenuItem(AccessibilityService& service, const AccessibleElement& element,
                                    int depth, int& visited) {
    if (depth > 5 || visited > 299)
        return {};
    ++visited;
    if (TextInserter::isPasteMenuItem(service.role(element), service.title(element),
                                      service.menuItemCommandCharacter(element)))
        return element;
    for (const AccessibleElement& child : service.children(element)) {
        if (const AccessibleElement found = findPasteMenuItem(service, child, depth + 1, visited))
            return found;
    }
    return {};
}

} // namespace

TextInserter::TextInserter(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts)) {}

TextInserter& TextInserter::shared() {
    static auto* inserter = new TextInserter(
        Parts{AtspiAccessibilityService::shared(), AtspiPrepare::shared(), X11Pasteboard::shared(),
              XTestSyntheticKeyboard::shared(), FrontmostApplication::fromFrontApplication()});
    return *inserter;
}

QCoro::Task<TextInserter::PasteChord> TextInserter::pasteChord() {
    const PasteChord control{Qt::ControlModifier, Qt::Key_V, false, QStringLiteral("ctrl+v")};
    const std::optional<FrontmostApplication> front = m_parts.front();
    if (!front)
        co_return control;
    TerminalRecognizer& terminals = TerminalRecognizer::shared();
    // A terminal inside another program shows only in its focused element's role.
    bool terminalRole = false;
    if (!terminals.isTerminalApplication(*front)) {
        AccessibilityService& service = m_parts.service;
        terminalRole = co_await service.run([&service, pid = front->processIdentifier] {
            const AccessibleElement element = service.focusedElement(service.applicationElement(pid)).element;
            return element && service.isTerminal(element);
        });
    }
    const std::optional<TerminalRecognizer::Paste> paste = terminals.paste(*front, terminalRole);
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

QCoro::Task<AccessibleElement> TextInserter::insertTextViaAXReturningElement(QString text) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("Attempted to insert empty text via AX"), category);
        co_return AccessibleElement();
    }
    enum class Outcome { untrusted, noElement, insertFailed, unverified, inserted };
    struct Result {
        Outcome outcome = Outcome::noElement;
        AccessibleElement element;
        QString verifyMessage;
    };
    AccessibilityService& service = m_parts.service;
    AtspiPrepare& prepare = m_parts.prepare;
    const Result result = co_await service.run([&service, &prepare, front = m_parts.front(), text] {
        Result r;
        if (!service.isTrusted()) {
            r.outcome = Outcome::untrusted;
            return r;
        }
        if (!front)
            return r;
        service.setMessagingTimeout(messagingTimeout);
        prepare.prepareAccessibilityForFrontmostAppBlocking(front);
        const AccessibleElement element =
            service.focusedElement(service.applicationElement(front->processIdentifier)).element;
        if (!element)
            return r;
        if (!service.setSelectedText(element, text)) {
            r.outcome = Outcome::insertFailed;
            return r;
        }
        // The caret must sit right after the text, and the text before it must read back as inserted.
        r.outcome = Outcome::unverified;
        const std::optional<AccessibilityService::Range> range = service.selectedRange(element);
        const qint64 length = text.size();
        if (!range) {
            r.verifyMessage = QStringLiteral("AX verify: cannot read cursor position");
            return r;
        }
        if (range->location < length) {
            r.verifyMessage = QStringLiteral("AX verify: cursor position (%1) < text length (%2)")
                                  .arg(range->location)
                                  .arg(length);
            return r;
        }
        const std::optional<QString> readBack =
            service.stringForRange(element, {range->location - length, length});
        if (!readBack) {
            r.verifyMessage = QStringLiteral("AX verify: cannot read back text (AXError -25212)");
            return r;
        }
        if (*readBack != text) {
            r.verifyMessage =
                QStringLiteral("AX verify: mismatch expectedChars=%1 expectedUTF16=%2 actualChars=%3 "
                               "actualUTF16=%4")
                    .arg(CommonKit::graphemeCount(text))
                    .arg(length)
                    .arg(CommonKit::graphemeCount(*readBack))
                    .arg(readBack->size());
            return r;
        }
        r.outcome = Outcome::inserted;
        r.element = element;
        return r;
    });
    switch (result.outcome) {
    case Outcome::untrusted:
        CommonKit::logError(QStringLiteral("Cannot use AX insertion - Accessibility permission required"),
                            category);
        break;
    case Outcome::noElement:
        CommonKit::logError(QStringLiteral("No focused element for AX insertion"), category);
        break;
    case Outcome::insertFailed:
        CommonKit::logError(QStringLiteral("AX insertion failed (AXError -25200)"), category);
        break;
    case Outcome::unverified:
        CommonKit::logDebug(result.verifyMessage, category);
        CommonKit::logWarning(QStringLiteral("AX insertion returned success but verification failed"),
                              category);
        break;
    case Outcome::inserted:
        CommonKit::logInfo(
            QStringLiteral("Text inserted via AX (%1 chars, verified)").arg(CommonKit::graphemeCount(text)),
            category);
        co_return result.element;
    }
    co_return AccessibleElement();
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
    Pasteboard& pasteboard = m_parts.pasteboard;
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
                               category);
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
                        category);
    return restored;
}

QCoro::Task<bool> TextInserter::insertText(QString text, std::optional<PasteboardSnapshot> snapshot) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("Attempted to insert empty text"), category);
        co_return false;
    }
    const QPointer<TextInserter> guard(this);
    Pasteboard& pasteboard = m_parts.pasteboard;
    const QString op = operationID();
    QElapsedTimer timer;
    timer.start();
    CommonKit::logInfo(QStringLiteral("Paste insert started op=%1 chars=%2 utf16=%3")
                           .arg(op)
                           .arg(CommonKit::graphemeCount(text))
                           .arg(text.size()),
                       category);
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
                .arg(op, flag(didWrite), flag(readback.matches))
                .arg(readback.characterCount.value_or(-1))
                .arg(before)
                .arg(afterClear)
                .arg(written)
                .arg(elapsed(timer)),
            category);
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
        category);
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
                            category);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    // Never Ctrl+V into a terminal, which reads it as a control character.
    const PasteChord chord = co_await pasteChord();
    if (!guard)
        co_return false;
    if (chord.primarySelection && !pasteboard.setPrimarySelectionString(text)) {
        CommonKit::logError(QStringLiteral("Primary selection refused before simulated paste op=%1").arg(op),
                            category);
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    const bool pasted = co_await m_parts.keyboard.sendChord(chord.modifiers, chord.key, keyEventDelay);
    if (!guard)
        co_return false;
    if (!pasted) {
        CommonKit::logError(QStringLiteral("Failed to create command down event op=%1").arg(op), category);
        if (chord.primarySelection)
            pasteboard.releasePrimarySelection();
        restorePasteboard(snapshot, op, written, std::nullopt);
        co_return false;
    }
    CommonKit::logDebug(QStringLiteral("Paste command simulated op=%1 keys=%2").arg(op, chord.name),
                        category);
    // The user's clipboard comes back only while it still holds our dictation, as we wrote it; the
    // primary selection holds it no longer than that.
    QTimer::singleShot(restoreDelay, this, [this, snapshot, op, written, text, chord] {
        if (chord.primarySelection)
            m_parts.pasteboard.releasePrimarySelection();
        const bool restored = restorePasteboard(snapshot, op, written, text).has_value();
        Q_EMIT restoreFinished(op, restored);
    });
    CommonKit::logInfo(QStringLiteral("Paste insert initiated op=%1 restoreDelayMs=%2 elapsedMs=%3")
                           .arg(op)
                           .arg(restoreDelay.count())
                           .arg(elapsed(timer)),
                       category);
    co_return true;
}

QCoro::Task<bool> TextInserter::insertTextViaTyping(QString text,
                                                    std::optional<std::chrono::microseconds> charDelay) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("Attempted to type empty text"), category);
        co_return false;
    }
    const std::chrono::microseconds delay = charDelay.value_or(defaultTypingCharDelay);
    const qsizetype count = CommonKit::graphemeCount(text);
    CommonKit::logInfo(QStringLiteral("Typing text (%1 chars, %2µs delay)").arg(count).arg(delay.count()),
                       category);
    if (!co_await m_parts.keyboard.typeText(text, delay)) {
        CommonKit::logError(QStringLiteral("Failed to create key-down event for typing"), category);
        co_return false;
    }
    CommonKit::logInfo(QStringLiteral("Typing completed (%1 chars)").arg(count), category);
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
    AccessibilityService& service = m_parts.service;
    AtspiPrepare& prepare = m_parts.prepare;
    const std::optional<FocusedElementPasteFallbackInfo> info = co_await service.run(
        [&service, &prepare, front = m_parts.front()]() -> std::optional<FocusedElementPasteFallbackInfo> {
            if (!front || !service.isTrusted())
                return std::nullopt;
            service.setMessagingTimeout(messagingTimeout);
            prepare.prepareAccessibilityForFrontmostAppBlocking(front);
            const AccessibleElement element =
                service.focusedElement(service.applicationElement(front->processIdentifier)).element;
            if (!element)
                return std::nullopt;
            return FocusedElementPasteFallbackInfo{
                service.role(element), service.hasEditableAncestor(element),
                service.isSelectedTextSettable(element), service.isValueSettable(element)};
        });
    co_return pasteFallbackDecision(info);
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

QCoro::Task<PasteFallbackDecision> TextInserter::frontmostPasteMenuDecision() {
    AccessibilityService& service = m_parts.service;
    const std::optional<FrontmostApplication> front = m_parts.front();
    if (!front)
        co_return PasteFallbackDecision{false, QStringLiteral("paste_menu_no_frontmost_app")};
    co_return co_await service.run([&service, pid = front->processIdentifier] {
        service.setMessagingTimeout(menuProbeAXTimeout);
        PasteFallbackDecision decision;
        const AccessibleElement menuBar = service.menuBar(service.applicationElement(pid));
        if (!menuBar) {
            decision = {false, QStringLiteral("paste_menu_unavailable:0")};
        } else {
            int visited = 0;
            const AccessibleElement item = findPasteMenuItem(service, menuBar, 0, visited);
            if (!item) {
                decision = {false, QStringLiteral("paste_menu_item_missing")};
            } else if (const std::optional<bool> enabled = service.isEnabled(item); !enabled) {
                decision = {false, QStringLiteral("paste_menu_enabled_unreadable:-25200")};
            } else {
                decision = *enabled ? PasteFallbackDecision{true, QStringLiteral("paste_menu_enabled")}
                                    : PasteFallbackDecision{false, QStringLiteral("paste_menu_disabled")};
            }
        }
        service.setMessagingTimeout(messagingTimeout);
        return decision;
    });
}

QCoro::Task<PasteFallbackDecision> TextInserter::pasteMenuFallbackDecisionWithTemporaryPasteboardProbe(
    QString text, std::optional<PasteboardSnapshot>& snapshot,
    std::function<PasteFallbackDecision()> menuDecision) {
    Pasteboard& pasteboard = m_parts.pasteboard;
    const QString op = QStringLiteral("menuProbe-") + operationID();
    if (snapshot && snapshot->changeCount != pasteboard.changeCount())
        snapshot.reset();
    pasteboard.clear();
    const bool didWrite = pasteboard.setString(text);
    const qint64 written = pasteboard.changeCount();
    const PasteboardTextReadback readback = verifyPasteboardText(text, pasteboard);
    if (didWrite && readback.matches) {
        const PasteFallbackDecision decision =
            menuDecision ? menuDecision() : co_await frontmostPasteMenuDecision();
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
            category);
    } else {
        restorePasteboard(snapshot, op, written, std::nullopt);
    }
    snapshot.reset();
    co_return PasteFallbackDecision{false, QStringLiteral("paste_menu_probe_write_failed")};
}

} // namespace OrvoKeyboardHelper
