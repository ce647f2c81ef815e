#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/WorkerThread.h>
#include <TessimarCore/Services/Accessibility/AccessibilityConfigManager.h>

#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>

#include <Services/AccessibilityCallBudget.h>
#include <Services/AccessibilityPreparation.h>
#include <Services/AccessibleTreeOffPolicy.h>
#include <Services/ContextCollector.h>
#include <Services/Pasteboard.h>
#include <Services/SyntheticKeyboard.h>
#include <chrono>

namespace OrvoKeyboardHelper {
namespace {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using Failure = AccessibilityService::Failure;
using Level = AppConfig::ContextLevel;

const CommonKit::LogCategory contextCollectorLog{QStringLiteral("ContextCollector")};
constexpr std::chrono::milliseconds contextMessagingTimeout{1500};
constexpr std::chrono::milliseconds walkBudget{500};
constexpr std::chrono::milliseconds keyEventDelay{10};

const QSet<QString> skipRoles{QStringLiteral("AXScrollBar"), QStringLiteral("AXSplitter"),
                              QStringLiteral("AXGrowArea"), QStringLiteral("AXImage"),
                              QStringLiteral("AXMenuBar")};

bool isBoundary(const QString& text, qsizetype position) {
    if (position == 0 || position == text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

QString trailingGraphemes(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

qsizetype characters(const std::optional<QString>& text) {
    return text ? CommonKit::graphemeCount(*text) : 0;
}

// The element's readable text: its value, else its title, else its description. Never a secure field's.
QString readTextFromElement(AccessibilityService& service, AccessibilityCallBudget& budget,
                            const AccessibleElement& element) {
    if (budget.ask([&] { return service.isSecure(element); }))
        return {};
    for (const auto read :
         {&AccessibilityService::value, &AccessibilityService::title, &AccessibilityService::description}) {
        const std::optional<QString> text = budget.ask([&] { return (service.*read)(element); });
        if (text && !text->isEmpty())
            return *text;
    }
    return {};
}

bool isSkipped(AccessibilityService& service, AccessibilityCallBudget& budget,
               const AccessibleElement& element) {
    return budget.ask([&] { return service.isHidden(element); }) ||
           budget.ask([&] { return service.isSecure(element); }) ||
           skipRoles.contains(budget.ask([&] { return service.role(element); }).value_or(QString()));
}

QString collectTextFromSubtree(AccessibilityService& service, AccessibilityCallBudget& budget,
                               const AccessibleElement& element, qsizetype maxChars, int depth) {
    if (depth >= 10 || maxChars <= 0 || budget.isSpent() || isSkipped(service, budget, element))
        return {};
    const QString own = readTextFromElement(service, budget, element);
    if (!own.isEmpty())
        return CommonKit::leadingGraphemes(own, maxChars);
    QStringList texts;
    qsizetype collected = 0;
    for (const AccessibleElement& child : budget.ask([&] { return service.children(element); })) {
        if (budget.isSpent() || collected >= maxChars)
            break;
        const QString text = collectTextFromSubtree(service, budget, child, maxChars - collected, depth + 1);
        if (!text.isEmpty()) {
            texts.append(text);
            collected += CommonKit::graphemeCount(text);
        }
    }
    return texts.join(QLatin1Char(' '));
}

std::pair<std::optional<QString>, std::optional<QString>>
collectSurroundingContext(AccessibilityService& service, AccessibleElement focused) {
    AccessibilityCallBudget budget(service, walkBudget, contextMessagingTimeout);
    QStringList before, after;
    qsizetype beforeCount = 0, afterCount = 0;
    AccessibleElement current = std::move(focused);
    for (int level = 0; level < 5 && !budget.isSpent(); ++level) {
        const AccessibleElement parent = budget.ask([&] { return service.parent(current); });
        if (!parent)
            break;
        const QList<AccessibleElement> siblings = budget.ask([&] { return service.children(parent); });
        const qsizetype index = siblings.indexOf(current);
        if (index >= 0) {
            for (qsizetype i = index - 1;
                 i >= 0 && beforeCount < ContextCollector::surroundingCharacters && !budget.isSpent(); --i) {
                const QString text =
                    collectTextFromSubtree(service, budget, siblings.at(i),
                                           ContextCollector::surroundingCharacters - beforeCount, 0);
                if (!text.isEmpty()) {
                    before.prepend(text);
                    beforeCount += CommonKit::graphemeCount(text);
                }
            }
            for (qsizetype i = index + 1;
                 i < siblings.size() && afterCount < ContextCollector::surroundingCharacters &&
                 !budget.isSpent();
                 ++i) {
                const QString text = collectTextFromSubtree(
                    service, budget, siblings.at(i), ContextCollector::surroundingCharacters - afterCount, 0);
                if (!text.isEmpty()) {
                    after.append(text);
                    afterCount += CommonKit::graphemeCount(text);
                }
            }
        }
        current = parent;
    }
    std::optional<QString> beforeText, afterText;
    if (!before.isEmpty())
        beforeText =
            trailingGraphemes(before.join(QLatin1Char('\n')), ContextCollector::surroundingCharacters);
    if (!after.isEmpty())
        afterText = CommonKit::leadingGraphemes(after.join(QLatin1Char('\n')),
                                                ContextCollector::surroundingCharacters);
    return {beforeText, afterText};
}

std::optional<QString> collectVisibleScreenText(AccessibilityService& service,
                                                const AccessibleElement& window) {
    AccessibilityCallBudget budget(service, walkBudget, contextMessagingTimeout);
    QList<std::pair<AccessibleElement, int>> stack{{window, 0}};
    QStringList texts;
    qsizetype total = 0;
    while (!stack.isEmpty()) {
        if (budget.isSpent()) {
            CommonKit::logDebug(QStringLiteral("visibleScreenText: timeout at %1 chars").arg(total),
                                contextCollectorLog);
            break;
        }
        if (total >= ContextCollector::visibleTextCharacters)
            break;
        const auto [element, depth] = stack.takeLast();
        if (depth > 29 || isSkipped(service, budget, element))
            continue;
        const QString text = readTextFromElement(service, budget, element);
        if (!text.isEmpty()) {
            const QString kept =
                CommonKit::leadingGraphemes(text, ContextCollector::visibleTextCharacters - total);
            texts.append(kept);
            total += CommonKit::graphemeCount(kept);
        }
        if (depth + 1 <= 29) {
            const QList<AccessibleElement> children = budget.ask([&] { return service.children(element); });
            for (qsizetype i = children.size() - 1; i >= 0; --i)
                stack.append({children.at(i), depth + 1});
        }
    }
    if (texts.isEmpty())
        return std::nullopt;
    const QString joined =
        CommonKit::leadingGraphemes(texts.join(QLatin1Char('\n')), ContextCollector::visibleTextCharacters);
    CommonKit::logDebug(
        QStringLiteral("visibleScreenText: collected %1 chars").arg(CommonKit::graphemeCount(joined)),
        contextCollectorLog);
    return joined;
}

QCoro::Task<qint64> pollOnce(Pasteboard* pasteboard) {
    co_await CommonKit::sleepFor(keyEventDelay);
    co_return pasteboard->changeCount();
}

} // namespace

ContextCollector::ContextCollector(DesktopServices desktop, QObject* parent)
    : QObject(parent)
    , m_desktop(std::move(desktop)) {}

ContextCollector& ContextCollector::shared() {
    static auto* collector = new ContextCollector(DesktopServices::shared());
    return *collector;
}

bool ContextCollector::detectMarkdownSupport(AppType appType, const std::optional<QString>& domClasses) {
    if (appType == AppType::ide)
        return true;
    if (!domClasses)
        return false;
    const QString lowered = domClasses->toLower();
    for (const char* marker : {"monaco-editor", "cm-editor", "prosemirror", "tiptap", "markdown"}) {
        if (lowered.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

std::pair<InputContext, bool> ContextCollector::inputContextFromReading(const FieldReading& reading,
                                                                        AppType appType,
                                                                        bool allowSelectedText,
                                                                        bool skipClipboardFallback) {
    InputContext input;
    input.elementRole = reading.role;
    input.domId = reading.domId;
    input.domClasses = reading.domClasses;
    input.supportsMarkdown = detectMarkdownSupport(appType, reading.domClasses);
    static const QSet<QString> editableRoles{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                             QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
    if (!reading.role)
        input.isEditable = false;
    else if (editableRoles.contains(*reading.role))
        input.isEditable = true;
    else if ((*reading.role == QLatin1String("AXWebArea") || *reading.role == QLatin1String("AXGroup")) &&
             reading.hasEditableAncestor)
        input.isEditable = true;
    else
        input.isEditable =
            reading.selectedTextSettable.value_or(false) || reading.valueSettable.value_or(false);
    // A password field tells nothing of its text, and is never copied from.
    if (reading.secure)
        return {input, false};

    const QString value = reading.value.value_or(QString());
    std::optional<QString> selection = allowSelectedText ? reading.selectedText : std::nullopt;
    bool wantsCopy = false;
    const auto& range = reading.range;
    if (allowSelectedText) {
        if (range) {
            const qint64 location = range->location;
            const qint64 length = range->length;
            if ((!selection || selection->isEmpty()) && length > 0 && !value.isEmpty() && location >= 0 &&
                location + length <= value.size() && isBoundary(value, location) &&
                isBoundary(value, location + length)) {
                selection = value.mid(location, length);
                CommonKit::logDebug(QStringLiteral("Extracted selected text from value+range (%1 chars)")
                                        .arg(CommonKit::graphemeCount(*selection)),
                                    contextCollectorLog);
            }
            if (length == 0) {
                if (selection && !selection->trimmed().isEmpty()) {
                    CommonKit::logDebug(
                        QStringLiteral(
                            "Ignoring selected text because AX range reports collapsed cursor (%1 chars)")
                            .arg(CommonKit::graphemeCount(*selection)),
                        contextCollectorLog);
                }
                selection.reset();
            } else if ((!selection || selection->isEmpty()) && !skipClipboardFallback) {
                wantsCopy = true;
            }
            input.selectedRangeLength = length;
        } else if ((!selection || selection->isEmpty()) && !skipClipboardFallback) {
            wantsCopy = true;
        }
        input.selectedText = selection;
    }
    if (range && !value.isEmpty() && range->location >= 0) {
        const qint64 location = range->location;
        input.cursorPosition = location;
        if (location > 0 && location <= value.size() && isBoundary(value, location))
            input.textBeforeCursor = trailingGraphemes(value.left(location), beforeCursorCharacters);
        const qint64 afterStart = location + std::max<qint64>(range->length, 0);
        if (afterStart < value.size() && isBoundary(value, afterStart))
            input.textAfterCursor = CommonKit::leadingGraphemes(value.mid(afterStart), afterCursorCharacters);
    }
    return {input, wantsCopy};
}

QCoro::Task<ContextCollector::CopyPollOutcome>
ContextCollector::pollForCopy(qint64 initialCount, std::function<QCoro::Task<qint64>()> nextPoll) {
    CopyPollOutcome outcome;
    qint64 last = initialCount;
    int quiet = 0;
    while (outcome.polls < copyPollLimit) {
        const qint64 count = co_await nextPoll();
        ++outcome.polls;
        if (count != last) {
            last = count;
            outcome.changed = true;
            quiet = 0;
        } else if (outcome.changed && ++quiet >= copyQuietPolls) {
            break;
        }
    }
    co_return outcome;
}

bool ContextCollector::holdsNoSelection(Pasteboard& pasteboard, const FrontmostApplication& front) {
    // A program takes the primary selection whenever the user selects text in it. It keeps its selection
    // when another program takes the primary selection, and keeps the primary selection (Chromium does)
    // when its selection goes: only a press into its window puts the caret where the user clicked, and it
    // holds no selection when it took none since, nor with that press, which may have begun one.
    if (!front.pointerPressedAt)
        return false;
    const std::optional<unsigned long> taken = pasteboard.primarySelectionTakenAt(front.processIdentifier);
    // Times on the display's 32-bit millisecond clock, which wraps: the later one is less than half
    // its turn ahead.
    return !taken || (quint32(*front.pointerPressedAt) != quint32(*taken) &&
                      quint32(*front.pointerPressedAt - *taken) < 0x80000000u);
}

QCoro::Task<ContextCollector::SelectionAccess>
ContextCollector::selectionAccess(const std::optional<FrontmostApplication>& front) {
    AccessibilityService& service = m_desktop.accessibility;
    co_return co_await service.run([&service, &front] {
        SelectionAccess result{service.isTrusted(), false};
        if (result.trusted && front)
            result.treeOff = AccessibleTreeOffPolicy::keepsTreeOff(
                service, service.applicationElement(front->processIdentifier), *front);
        return result;
    });
}

QCoro::Task<std::optional<QString>> ContextCollector::getSelectedTextViaClipboard(ClipboardSave save) {
    const QPointer<ContextCollector> guard(this);
    const std::optional<FrontmostApplication> front = m_desktop.front();
    const SelectionAccess access = co_await selectionAccess(front);
    if (!guard)
        co_return std::nullopt;
    if (!access.trusted) {
        CommonKit::logDebug(QStringLiteral("Clipboard fallback skipped - Accessibility not enabled"),
                            contextCollectorLog);
        co_return std::nullopt;
    }
    Pasteboard& pasteboard = m_desktop.pasteboard;
    // An application whose tree tells nothing and that holds no selection has nothing to copy, and a copy
    // would cost its wait and send the page a copy.
    if (access.treeOff && holdsNoSelection(pasteboard, *front)) {
        CommonKit::logDebug(QStringLiteral("Clipboard fallback skipped - no selection of the application"),
                            contextCollectorLog);
        co_return std::nullopt;
    }
    // The user's clipboard, read whole first; without it the copy would lose what they had.
    const qint64 savedCount = pasteboard.changeCount();
    std::optional<PasteboardSnapshot> saved;
    if (save) {
        saved = co_await save();
    } else {
        // Read in this process on a connection of its own, off the main thread, which must stay free to
        // answer when the clipboard is ours; the deadline bounds a slow owner.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(clipboardSaveBudget));
        saved = co_await CommonKit::onWorkerThread(
            [&pasteboard, deadline] { return pasteboard.readSnapshot(deadline); });
    }
    if (!guard)
        co_return std::nullopt;
    // An owner that took the clipboard without a real time stamp reads differently in the child; what counts
    // is that nothing changed while it read.
    if (!saved || pasteboard.changeCount() != savedCount) {
        CommonKit::logDebug(QStringLiteral("Clipboard fallback skipped - clipboard could not be saved"),
                            contextCollectorLog);
        co_return std::nullopt;
    }

    const bool terminal =
        front && OrvoKeyboard::AppTypes::detect(front->bundleIdentifier) == AppType::terminal;
    const qint64 before = pasteboard.changeCount();
    // A terminal keeps Ctrl+C for interrupting its program.
    const Qt::KeyboardModifiers copyModifiers =
        terminal ? Qt::ControlModifier | Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::ControlModifier);
    if (co_await m_desktop.keyboard.sendChord(copyModifiers, Qt::Key_C, keyEventDelay))
        CommonKit::logDebug(QStringLiteral("Copy command (Cmd+C) simulated"), contextCollectorLog);
    if (!guard)
        co_return std::nullopt;
    const CopyPollOutcome outcome =
        co_await pollForCopy(before, [board = &pasteboard] { return pollOnce(board); });
    if (!guard)
        co_return std::nullopt;
    if (!outcome.changed) {
        CommonKit::logDebug(
            QStringLiteral("Clipboard fallback: polling timed out after 300ms with no change"),
            contextCollectorLog);
        // Nothing changed: the clipboard and its owner stay as they are.
        co_return std::nullopt;
    }
    std::optional<QString> copied;
    if (pasteboard.changeCount() != before) {
        const std::optional<QString> text = pasteboard.string();
        if (text && InputContext::containsMeaningfulText(*text))
            copied = text;
    }
    pasteboard.writeItems(*saved);
    if (!saved->items.isEmpty())
        CommonKit::logDebug(QStringLiteral("Restored %1 clipboard items").arg(saved->items.size()),
                            contextCollectorLog);
    co_return copied;
}

QCoro::Task<ContextCollector::InputRead>
ContextCollector::collectInputContext(std::optional<FrontmostApplication> front, bool skipClipboardFallback,
                                      bool allowSelectedText) {
    const QPointer<ContextCollector> guard(this);
    if (!front)
        co_return InputRead{};
    AccessibilityService& service = m_desktop.accessibility;
    co_await m_desktop.prepare.prepareAccessibilityForFrontmostApp(front);
    if (!guard)
        co_return InputRead{};
    struct Read {
        Failure failure = Failure::none;
        FieldReading reading;
        bool outOfTime = false;
    };
    const Read read = co_await service.run([&service, pid = front->processIdentifier] {
        // The field's reads share the time of one call, as one batched request would take.
        AccessibilityCallBudget budget(service, contextMessagingTimeout, contextMessagingTimeout);
        Read result;
        const AccessibleElement application = budget.ask([&] { return service.applicationElement(pid); });
        const AccessibilityService::FocusedElement focused =
            budget.allowsCall() ? service.focusedElement(application)
                                : AccessibilityService::FocusedElement{{}, Failure::cannotComplete};
        result.outOfTime = budget.isSpent();
        if (!focused.element) {
            result.failure = focused.failure == Failure::none ? Failure::noValue : focused.failure;
            if (result.outOfTime)
                result.failure = Failure::cannotComplete;
            return result;
        }
        const AccessibleElement& element = focused.element;
        FieldReading& reading = result.reading;
        reading.secure = budget.ask([&] { return service.isSecure(element); });
        reading.role = budget.ask([&] { return service.role(element); });
        reading.domId = budget.ask([&] { return service.domIdentifier(element); });
        reading.domClasses = budget.ask([&] { return service.domClassList(element); });
        reading.hasEditableAncestor = budget.ask([&] { return service.hasEditableAncestor(element); });
        reading.selectedTextSettable = budget.ask([&] { return service.isSelectedTextSettable(element); });
        reading.valueSettable = budget.ask([&] { return service.isValueSettable(element); });
        if (!reading.secure) {
            reading.value = budget.ask([&] { return service.value(element); });
            reading.range = budget.ask([&] { return service.selectedRange(element); });
        }
        result.outOfTime = budget.isSpent();
        return result;
    });
    if (!guard)
        co_return InputRead{};
    if (read.failure != Failure::none) {
        if (read.failure == Failure::cannotComplete)
            CommonKit::logWarning(QStringLiteral("AX timeout getting focused element"), contextCollectorLog);
        if (!allowSelectedText || skipClipboardFallback)
            co_return InputRead{.outOfTime = read.outOfTime};
        const std::optional<QString> copied = co_await getSelectedTextViaClipboard();
        if (!guard || !copied)
            co_return InputRead{.outOfTime = read.outOfTime};
        CommonKit::logInfo(QStringLiteral("No focused element but clipboard fallback got %1 chars")
                               .arg(CommonKit::graphemeCount(*copied)),
                           contextCollectorLog);
        InputContext input;
        input.selectedText = copied;
        input.selectedRangeLength = CommonKit::graphemeCount(*copied);
        input.isEditable = false;
        input.supportsMarkdown = false;
        co_return InputRead{input, read.outOfTime};
    }
    if (read.outOfTime)
        CommonKit::logWarning(QStringLiteral("AX timeout reading the focused element"), contextCollectorLog);
    auto [input, wantsCopy] =
        inputContextFromReading(read.reading, OrvoKeyboard::AppTypes::detect(front->bundleIdentifier),
                                allowSelectedText, skipClipboardFallback);
    if (wantsCopy) {
        const std::optional<QString> copied = co_await getSelectedTextViaClipboard();
        if (!guard)
            co_return InputRead{};
        if (copied) {
            input.selectedText = copied;
            CommonKit::logDebug(QStringLiteral("Got selected text via clipboard fallback (%1 chars)")
                                    .arg(CommonKit::graphemeCount(*copied)),
                                contextCollectorLog);
        }
    }
    co_return InputRead{input, read.outOfTime};
}

QCoro::Task<DictationContext> ContextCollector::collect(bool skipClipboardFallback, Level level,
                                                        bool allowSelectedText) {
    const QPointer<ContextCollector> guard(this);
    DictationContext context;
    const std::optional<FrontmostApplication> front = m_desktop.front();
    if (front) {
        context.bundleId = front->bundleIdentifier;
        context.processIdentifier = front->processIdentifier;
        context.appName = front->localizedName.isEmpty() ? QStringLiteral("Unknown") : front->localizedName;
    } else {
        CommonKit::logWarning(QStringLiteral("No frontmost application found"), contextCollectorLog);
        context.appName = QStringLiteral("Unknown");
    }
    context.appType = OrvoKeyboard::AppTypes::detect(context.bundleId);
    const QString type = OrvoKeyboard::AppTypes::rawValue(context.appType);
    CommonKit::logDebug(QStringLiteral("App info: %1 (%2) - %3").arg(context.appName, context.bundleId, type),
                        contextCollectorLog);
    const auto finish = [&context, &type] {
        CommonKit::logDebug(
            QStringLiteral("Collected context appType=%1 hasWindowTitle=%2 hasBrowser=%3 beforeChars=%4 "
                           "selectedChars=%5 visibleChars=%6")
                .arg(type, context.windowTitle ? QStringLiteral("true") : QStringLiteral("false"),
                     context.browserContext ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(characters(context.inputContext ? context.inputContext->textBeforeCursor : std::nullopt))
                .arg(characters(context.inputContext ? context.inputContext->effectiveSelectedText()
                                                     : std::nullopt))
                .arg(characters(context.visibleScreenText)),
            contextCollectorLog);
        return context;
    };

    // A browser's page address has no counterpart here: no address is read, so no page is refused by it.
    if (!TessimarCore::AccessibilityConfigManager::shared().shouldCollectContext(context.bundleId,
                                                                                 std::nullopt)) {
        CommonKit::logInfo(QStringLiteral("Context collection skipped reason=blacklist appType=%1").arg(type),
                           contextCollectorLog);
        co_return finish();
    }
    AccessibilityService& service = m_desktop.accessibility;
    const bool trusted = co_await service.run([&service] { return service.isTrusted(); });
    if (!guard || !trusted)
        co_return finish();
    const InputRead field = co_await collectInputContext(front, skipClipboardFallback, allowSelectedText);
    context.inputContext = field.input;
    // Where the field tells nothing, whether a voice edit could still find a selection is known now,
    // while the user presses: a dictation that cannot become an edit goes in as soon as its text is there.
    // An application that let the field's read run out of time is not asked again.
    if (guard && front && allowSelectedText && !context.inputContext && !field.outOfTime) {
        const SelectionAccess access = co_await selectionAccess(front);
        if (!guard)
            co_return finish();
        context.holdsNoSelection = access.treeOff && holdsNoSelection(m_desktop.pasteboard, *front);
    }
    if (!guard || level == Level::off)
        co_return finish();
    // An application that let the field's read run out of time is asked nothing more: its window would
    // not answer in time either.
    if (field.outOfTime) {
        CommonKit::logWarning(QStringLiteral("AX timeout getting focused window"), contextCollectorLog);
        co_return finish();
    }

    struct WindowRead {
        bool windowOutOfTime = false;
        std::optional<QString> title;
        std::pair<std::optional<QString>, std::optional<QString>> surrounding;
        std::optional<QString> visible;
    };
    const bool wantsSurrounding = int(level) >= int(Level::surrounding) && context.inputContext.has_value();
    const WindowRead window = co_await service.run([&service, pid = front ? front->processIdentifier : 0,
                                                    level, wantsSurrounding] {
        // The window and the focused field share the time of one call; each walk has its own.
        AccessibilityCallBudget budget(service, contextMessagingTimeout, contextMessagingTimeout);
        WindowRead result;
        const AccessibleElement application = budget.ask([&] { return service.applicationElement(pid); });
        const AccessibilityService::FocusedElement window =
            budget.allowsCall() ? service.focusedWindow(application)
                                : AccessibilityService::FocusedElement{{}, Failure::cannotComplete};
        result.windowOutOfTime = window.failure == Failure::cannotComplete;
        const AccessibleElement& focusedWindow = window.element;
        if (focusedWindow)
            result.title = budget.ask([&] { return service.title(focusedWindow); });
        if (wantsSurrounding) {
            if (const AccessibleElement focused =
                    budget.allowsCall() ? service.focusedElement(application).element : AccessibleElement{})
                result.surrounding = collectSurroundingContext(service, focused);
        }
        if (level == Level::fullWindow && focusedWindow)
            result.visible = collectVisibleScreenText(service, focusedWindow);
        return result;
    });
    if (!guard)
        co_return finish();
    if (window.windowOutOfTime)
        CommonKit::logWarning(QStringLiteral("AX timeout getting focused window"), contextCollectorLog);
    context.windowTitle = window.title;
    if (context.inputContext) {
        context.inputContext->surroundingBefore = window.surrounding.first;
        context.inputContext->surroundingAfter = window.surrounding.second;
    }
    context.visibleScreenText = window.visible;
    co_return finish();
}

} // namespace OrvoKeyboardHelper
