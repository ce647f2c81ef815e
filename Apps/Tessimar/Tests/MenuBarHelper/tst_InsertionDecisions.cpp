#include <TessimarCore/Services/Language/TokenEstimator.h>
#include <TestSupport/TestMain.h>

#include <QCoroTask>

#include <Models/CapabilityProbeDecider.h>
#include <Services/ASRContextBudgetManager.h>
#include <Services/AccessibleTreeOffPolicy.h>
#include <Services/ContextCollector.h>
#include <Services/TextInserter.h>
#include <Services/TextInsertionRoutePolicy.h>
#include <limits>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using Level = AppConfig::ContextLevel;
using Range = AccessibilityService::Range;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<Range>)

namespace {

// A text of `count` words, each one token-ish.
QString words(int count, const QString& word = QStringLiteral("w")) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word);
    return list.join(QLatin1Char(' '));
}

template <typename T>
T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace

// The pure decisions of context collection and insertion: the prompt budget, the field readings, the
// paste decisions, the route policy and the capability decider.
class tst_InsertionDecisions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void budgetWithinLimitCutsNothing() {
        DictationContext context;
        context.appName = QStringLiteral("Editor");
        context.windowTitle = QStringLiteral("Notes");
        context.browserContext = OrvoKeyboard::BrowserContext{QStringLiteral("example.org"), {}, {}};
        const QStringList terms{QStringLiteral("Orvo"), QStringLiteral("Tessimar")};
        const auto components = ASRContextBudgetManager::buildBudgetedComponents(
            context, terms, {QStringLiteral("ref")}, Level::metadata, true, true);
        QCOMPARE(components.dictionary, std::optional<QStringList>(terms));
        QCOMPARE(components.metadataLine,
                 std::optional<QString>(QStringLiteral("Editor - Notes - example.org")));
        QCOMPARE(components.referenceTexts, std::optional<QStringList>({QStringLiteral("ref")}));
        QVERIFY(!components.textContext);
    }

    void budgetEdge_data() {
        QTest::addColumn<int>("dictionaryWords");
        QTest::addColumn<bool>("cut");
        // One term of n words costs ceil(1.3 n) tokens; 7669 words cost 9970, the whole budget with the
        // overhead of 30.
        QTest::newRow("exactly 10000") << 7669 << false;
        QTest::newRow("10001 and more") << 7670 << true;
    }
    void budgetEdge() {
        QFETCH(int, dictionaryWords);
        QFETCH(bool, cut);
        QCOMPARE(TessimarCore::TokenEstimator::estimateTokenCount(words(dictionaryWords)),
                 qsizetype(std::ceil(dictionaryWords * 1.3)));
        const QStringList terms{words(dictionaryWords)};
        const auto components = ASRContextBudgetManager::buildBudgetedComponents(std::nullopt, terms, {},
                                                                                 Level::off, false, false);
        // The one term alone is above its share once the budget is exceeded, so the list comes back absent.
        QCOMPARE(components.dictionary.has_value(), !cut);
    }

    void budgetLargeDictionaryTakesTheSpareShares() {
        QStringList terms;
        for (int i = 0; i < 10000; ++i)
            terms.append(QStringLiteral("tttt"));
        const auto components = ASRContextBudgetManager::buildBudgetedComponents(std::nullopt, terms, {},
                                                                                 Level::off, false, false);
        // The list costs 12500 tokens; its share is 5982 + the spare 2492 + 1495 = 9969. A term costs 2
        // tokens and 1 more for its separator: 2 + 3 x 3322 = 9968 fits, one more does not.
        QVERIFY(components.dictionary);
        QCOMPARE(components.dictionary->size(), 3323);
    }

    void budgetTextContext_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("allowSelectedText");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("metadata, selection only")
            << int(Level::metadata) << true << std::optional<QString>(QStringLiteral("sel"));
        QTest::newRow("metadata, no selection allowed")
            << int(Level::metadata) << false << std::optional<QString>();
        QTest::newRow("cursor leaves out surrounding")
            << int(Level::cursor) << true << std::optional<QString>(QStringLiteral("before\nsel\nafter"));
        QTest::newRow("surrounding frames the cursor")
            << int(Level::surrounding) << true
            << std::optional<QString>(QStringLiteral("above\nbefore\nsel\nafter\nbelow"));
    }
    void budgetTextContext() {
        QFETCH(int, level);
        QFETCH(bool, allowSelectedText);
        QFETCH(std::optional<QString>, expected);
        DictationContext context;
        context.appName = QStringLiteral("App");
        InputContext input;
        input.textBeforeCursor = QStringLiteral("before");
        input.textAfterCursor = QStringLiteral("after");
        input.selectedText = QStringLiteral("sel");
        input.selectedRangeLength = 3;
        input.surroundingBefore = QStringLiteral("above");
        input.surroundingAfter = QStringLiteral("below");
        context.inputContext = input;
        context.visibleScreenText = QStringLiteral("screen");
        const auto components = ASRContextBudgetManager::buildBudgetedComponents(
            context, {}, {}, Level(level), allowSelectedText, true);
        QCOMPARE(components.textContext, expected);
        // Visible text only at the full-window level.
        QCOMPARE(components.environmentContext->endsWith(QLatin1String("screen")),
                 Level(level) == Level::fullWindow);
    }

    void budgetMetadataLine_data() {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("domain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty title, no browser")
            << std::optional<QString>(QString()) << std::optional<QString>() << QStringLiteral("App");
        QTest::newRow("title and domain")
            << std::optional<QString>(QStringLiteral("T")) << std::optional<QString>(QStringLiteral("d.org"))
            << QStringLiteral("App - T - d.org");
        QTest::newRow("domain, no title")
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("d.org"))
            << QStringLiteral("App - d.org");
    }
    void budgetMetadataLine() {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, domain);
        QFETCH(QString, expected);
        DictationContext context;
        context.appName = QStringLiteral("App");
        context.windowTitle = title;
        if (domain)
            context.browserContext = OrvoKeyboard::BrowserContext{*domain, {}, {}};
        const auto components =
            ASRContextBudgetManager::buildBudgetedComponents(context, {}, {}, Level::metadata, true, true);
        QCOMPARE(components.metadataLine, std::optional<QString>(expected));
        const auto snapshot =
            ASRContextBudgetManager::makeAlphaPromptDebugSnapshot(components, Level::metadata);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->contextLevelDisplayName, QStringLiteral("L1 (Metadata)"));
        QCOMPARE(snapshot->dictionaryCount, 0);
        QVERIFY(!snapshot->textContext);
    }

    void fieldReading_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<Range>>("range");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<QString>>("expectedSelection");
        QTest::addColumn<std::optional<QString>>("expectedBefore");
        QTest::addColumn<std::optional<QString>>("expectedAfter");
        QTest::addColumn<bool>("wantsCopy");
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        const QString longBefore = QString(600, QLatin1Char('a'));
        const QString longAfter = QString(300, QLatin1Char('b'));
        QTest::newRow("selection from value and range")
            << QStringLiteral("abcdefghijk") << std::optional<Range>(Range{2, 5}) << std::optional<QString>()
            << std::optional<QString>(QStringLiteral("cdefg")) << std::optional<QString>(QStringLiteral("ab"))
            << std::optional<QString>(QStringLiteral("hijk")) << false;
        QTest::newRow("collapsed cursor drops the selection")
            << QStringLiteral("abcdef") << std::optional<Range>(Range{3, 0})
            << std::optional<QString>(QStringLiteral("abc")) << std::optional<QString>()
            << std::optional<QString>(QStringLiteral("abc")) << std::optional<QString>(QStringLiteral("def"))
            << false;
        QTest::newRow("range past the end copies instead")
            << QStringLiteral("abc") << std::optional<Range>(Range{2, 5}) << std::optional<QString>()
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("ab"))
            << std::optional<QString>() << true;
        QTest::newRow("emoji before the caret, 500 and 200 cuts")
            << (longBefore + emoji + QStringLiteral("x") + longAfter)
            << std::optional<Range>(Range{qint64(longBefore.size() + emoji.size()), 1})
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("x"))
            << std::optional<QString>(QString(499, QLatin1Char('a')) + emoji)
            << std::optional<QString>(QString(200, QLatin1Char('b'))) << false;
        QTest::newRow("caret inside a surrogate pair cuts nothing")
            << (QStringLiteral("a") + emoji + QStringLiteral("b")) << std::optional<Range>(Range{2, 0})
            << std::optional<QString>() << std::optional<QString>() << std::optional<QString>()
            << std::optional<QString>() << false;
    }
    void fieldReading() {
        QFETCH(QString, value);
        QFETCH(std::optional<Range>, range);
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<QString>, expectedSelection);
        QFETCH(std::optional<QString>, expectedBefore);
        QFETCH(std::optional<QString>, expectedAfter);
        QFETCH(bool, wantsCopy);
        ContextCollector::FieldReading reading;
        reading.role = QStringLiteral("AXTextField");
        reading.value = value;
        reading.range = range;
        reading.selectedText = selected;
        const auto [input, copy] =
            ContextCollector::inputContextFromReading(reading, AppType::other, true, false);
        QCOMPARE(input.selectedText, expectedSelection);
        QCOMPARE(input.textBeforeCursor, expectedBefore);
        QCOMPARE(input.textAfterCursor, expectedAfter);
        QCOMPARE(copy, wantsCopy);
        QVERIFY(input.isEditable);
    }

    void secureFieldReadsNothing() {
        ContextCollector::FieldReading reading;
        reading.role = QStringLiteral("AXTextField");
        reading.secure = true;
        reading.value = QStringLiteral("hunter2");
        reading.range = Range{3, 2};
        reading.selectedText = QStringLiteral("nt");
        const auto [input, copy] =
            ContextCollector::inputContextFromReading(reading, AppType::other, true, false);
        QVERIFY(!input.selectedText && !input.textBeforeCursor && !input.textAfterCursor &&
                !input.cursorPosition);
        QVERIFY(!copy);
    }

    void copyPolls_data() {
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("changed");
        QList<qint64> atThird{1, 1, 2};
        QList<qint64> keepsChanging, never;
        for (int i = 0; i < 40; ++i) {
            atThird.append(2);
            keepsChanging.append(10 + i);
            never.append(1);
        }
        QTest::newRow("change at poll 3 read after poll 8") << atThird << 8 << true;
        QTest::newRow("keeps changing read after poll 30") << keepsChanging << 30 << true;
        QTest::newRow("no change gives up after 30") << never << 30 << false;
    }
    void copyPolls() {
        QFETCH(QList<qint64>, counts);
        QFETCH(int, polls);
        QFETCH(bool, changed);
        auto index = std::make_shared<qsizetype>(0);
        const auto outcome = wait(ContextCollector::pollForCopy(
            1, [counts, index]() -> QCoro::Task<qint64> { co_return counts.at((*index)++); }));
        QCOMPARE(outcome.polls, polls);
        QCOMPARE(outcome.changed, changed);
    }

    void pasteDecision_data() {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<bool>("editableAncestor");
        QTest::addColumn<std::optional<bool>>("selectedTextSettable");
        QTest::addColumn<std::optional<bool>>("valueSettable");
        QTest::addColumn<bool>("allows");
        QTest::addColumn<QString>("reason");
        const auto role = [](const char* name) { return std::optional<QString>(QString::fromLatin1(name)); };
        QTest::newRow("text field") << role("AXTextField") << false << std::optional<bool>()
                                    << std::optional<bool>() << true << "editable_role";
        QTest::newRow("button") << role("AXButton") << false << std::optional<bool>(false)
                                << std::optional<bool>(false) << false << "non_editable_role:AXButton";
        QTest::newRow("button with settable value") << role("AXButton") << false << std::optional<bool>()
                                                    << std::optional<bool>(true) << true << "value_settable";
        QTest::newRow("web area with editable ancestor")
            << role("AXWebArea") << true << std::optional<bool>() << std::optional<bool>() << true
            << "editable_ancestor";
        QTest::newRow("selection settable") << role("AXGroup") << false << std::optional<bool>(true)
                                            << std::optional<bool>() << true << "selected_text_settable";
        QTest::newRow("unknown role") << role("AXUnknown") << false << std::optional<bool>(false)
                                      << std::optional<bool>(false) << true << "unknown_role";
        QTest::newRow("no role") << std::optional<QString>() << false << std::optional<bool>()
                                 << std::optional<bool>() << true << "unknown_role";
    }
    void pasteDecision() {
        QFETCH(std::optional<QString>, role);
        QFETCH(bool, editableAncestor);
        QFETCH(std::optional<bool>, selectedTextSettable);
        QFETCH(std::optional<bool>, valueSettable);
        QFETCH(bool, allows);
        QFETCH(QString, reason);
        const PasteFallbackDecision decision = TextInserter::pasteFallbackDecision(
            FocusedElementPasteFallbackInfo{role, editableAncestor, selectedTextSettable, valueSettable});
        QCOMPARE(decision, (PasteFallbackDecision{allows, reason}));
        QCOMPARE(TextInserter::pasteFallbackDecision(std::nullopt),
                 (PasteFallbackDecision{true, QStringLiteral("focused_element_unknown")}));
    }

    // Programs whose toolkit keeps the accessibility tree off until a screen reader runs: known by the
    // toolkit they name on the bus, or, off the bus, by a Chromium-based browser's window class.
    void chromiumBasedPrograms_data() {
        QTest::addColumn<std::optional<QString>>("toolkit");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("chromium");
        const std::optional<QString> none;
        const auto toolkit = [](const char* name) { return std::optional(QString::fromLatin1(name)); };
        QTest::newRow("Chromium's own toolkit name") << toolkit("Chromium") << "Chromium"
                                                     << "Chromium" << true;
        QTest::newRow("an Electron program") << toolkit("Chromium") << "Slack"
                                             << "Slack" << true;
        QTest::newRow("Chromium off the bus") << none << "Chromium"
                                              << "Chromium" << true;
        QTest::newRow("Google Chrome's beta") << none << "Google-chrome-beta"
                                              << "Google-chrome-beta" << true;
        QTest::newRow("Brave by its desktop entry") << none << "com.brave.Browser"
                                                    << "Brave-browser" << true;
        QTest::newRow("Microsoft Edge") << none << "Microsoft-edge"
                                        << "Microsoft-edge" << true;
        QTest::newRow("Firefox") << toolkit("Gecko") << "firefox-esr"
                                 << "firefox-esr" << false;
        QTest::newRow("a Qt program") << toolkit("Qt") << "org.example.Editor"
                                      << "Editor" << false;
        QTest::newRow("a GTK program off the bus") << none << "org.gnome.TextEditor"
                                                   << "Gnome-text-editor" << false;
    }
    void chromiumBasedPrograms() {
        QFETCH(std::optional<QString>, toolkit);
        QFETCH(QString, bundle);
        QFETCH(QString, windowClass);
        QFETCH(bool, chromium);
        QCOMPARE(AccessibleTreeOffPolicy::isChromiumBased(
                     toolkit, FrontmostApplication{1, bundle, windowClass, std::nullopt}),
                 chromium);
    }

    void pasteMenuItem_data() {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("command");
        QTest::addColumn<bool>("isPaste");
        const auto text = [](const char16_t* value) {
            return std::optional<QString>(QString::fromUtf16(value));
        };
        QTest::newRow("title with spaces")
            << text(u"AXMenuItem") << text(u"  Paste \n") << std::optional<QString>() << true;
        QTest::newRow("chinese title")
            << text(u"AXMenuItem") << text(u"粘贴") << std::optional<QString>() << true;
        QTest::newRow("V with style")
            << text(u"AXMenuItem") << text(u"Paste and Match Style") << text(u"V") << false;
        QTest::newRow("V without title")
            << text(u"AXMenuItem") << std::optional<QString>() << text(u"v") << true;
        QTest::newRow("not a menu item") << text(u"AXButton") << text(u"Paste") << text(u"V") << false;
    }
    void pasteMenuItem() {
        QFETCH(std::optional<QString>, role);
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, command);
        QFETCH(bool, isPaste);
        QCOMPARE(TextInserter::isPasteMenuItem(role, title, command), isPaste);
    }

    void route_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("bundle");
        QTest::addColumn<bool>("pasteOnly");
        const auto id = [](const char* value) { return std::optional<QString>(QString::fromLatin1(value)); };
        QTest::newRow("terminal, line break") << QStringLiteral("a\nb") << id("org.gnome.Terminal") << true;
        QTest::newRow("konsole, paragraph separator")
            << QString::fromUtf16(u"a\u2029b") << id("org.kde.konsole") << true;
        QTest::newRow("terminal in capitals") << QStringLiteral("a\rb") << id("XTERM") << true;
        QTest::newRow("terminal, one line") << QStringLiteral("ab") << id("org.gnome.Terminal") << false;
        QTest::newRow("editor, line break") << QStringLiteral("a\nb") << id("org.kde.kate") << false;
        QTest::newRow("no identity") << QStringLiteral("a\nb") << std::optional<QString>() << false;
    }
    void route() {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, bundle);
        QFETCH(bool, pasteOnly);
        QCOMPARE(TextInsertionRoutePolicy::route(text, bundle) == TextInsertionRoute::pasteOnly, pasteOnly);
    }

    void textForTerminal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::newRow("a command with its line break")
            << QStringLiteral("echo done\n") << QStringLiteral("echo done");
        QTest::newRow("a carriage return and a line feed")
            << QStringLiteral("echo done\r\n") << QStringLiteral("echo done");
        QTest::newRow("blank lines after it")
            << QStringLiteral("echo done\n \n\t") << QStringLiteral("echo done");
        QTest::newRow("a blank before it stays")
            << QStringLiteral("echo done \n") << QStringLiteral("echo done ");
        QTest::newRow("a line separator") << QString::fromUtf16(u"ls\u2028") << QStringLiteral("ls");
        QTest::newRow("inner line breaks become blanks")
            << QStringLiteral("echo one\necho two\n") << QStringLiteral("echo one echo two");
        QTest::newRow("a list") << QStringLiteral("Things:\n- milk\n- eggs")
                                << QStringLiteral("Things: - milk - eggs");
        QTest::newRow("a carriage return and a line feed inside")
            << QStringLiteral("echo one\r\necho two") << QStringLiteral("echo one echo two");
        QTest::newRow("a blank line inside")
            << QStringLiteral("echo one\n\n \necho two") << QStringLiteral("echo one echo two");
        QTest::newRow("blanks beside an inner line break stay")
            << QStringLiteral("echo one \n echo two") << QStringLiteral("echo one   echo two");
        QTest::newRow("a paragraph separator inside")
            << QString::fromUtf16(u"echo one\u2029echo two") << QStringLiteral("echo one echo two");
        QTest::newRow("blanks at the end without a line break stay")
            << QStringLiteral("echo done  ") << QStringLiteral("echo done  ");
        QTest::newRow("a leading line break") << QStringLiteral("\nls") << QStringLiteral("ls");
        QTest::newRow("blanks after a leading line break stay")
            << QStringLiteral("\r\n \n  ls") << QStringLiteral("  ls");
        QTest::newRow("only a line break") << QStringLiteral("\n") << QString();
        QTest::newRow("only line breaks and blanks") << QStringLiteral(" \n\t\r\n ") << QString();
        // A refined text can carry text from the screen: a control would act in the terminal or its program.
        QTest::newRow("an escape sequence loses its escape")
            << QStringLiteral("ls \x1b[31mred") << QStringLiteral("ls [31mred");
        QTest::newRow("Ctrl+C, Ctrl+D, Ctrl+Z and Ctrl+O go")
            << QStringLiteral("echo a\x03\x04 b\x1a\x0f") << QStringLiteral("echo a b");
        QTest::newRow("a bell, a backspace and a delete go") << QStringLiteral("ab\x07\x08"
                                                                               "c\x7f")
                                                             << QStringLiteral("abc");
        QTest::newRow("a zero character goes")
            << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QStringLiteral("ab");
        QTest::newRow("C1 controls go")
            << QString::fromUtf16(u"a\u009bb\u0090c\u009f") << QStringLiteral("abc");
        QTest::newRow("a next line is a line break")
            << QString::fromUtf16(u"echo one\u0085echo two") << QStringLiteral("echo one echo two");
        QTest::newRow("a tab stays") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
        QTest::newRow("controls beside line breaks")
            << QStringLiteral("\x1b\nls\x03\n\x04") << QStringLiteral("ls");
        QTest::newRow("only controls") << QStringLiteral("\x1b\x03\x04") << QString();
        QTest::newRow("letters beyond Latin-1 stay") << QString::fromUtf16(u"gr\u00FC\u00DFe \U0001F600")
                                                     << QString::fromUtf16(u"gr\u00FC\u00DFe \U0001F600");
    }
    // What a dictation sends to a terminal: one line, never a Return that runs it, and no control that acts.
    void textForTerminal() {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        QCOMPARE(TextInsertionRoutePolicy::textForTerminal(text), sent);
    }

    void capabilityDecider_data() {
        QTest::addColumn<std::optional<qint64>>("full");
        QTest::addColumn<std::optional<qint64>>("characters");
        QTest::addColumn<qint64>("inserted");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<QString>("reason");
        const std::optional<qint64> none;
        const auto length = [](qint64 value) { return std::optional<qint64>(value); };
        QTest::newRow("unreadable") << none << none << qint64(4) << int(InsertionStrategy::cursorAnchored)
                                    << "AXValue unreadable, range reads only";
        QTest::newRow("unreadable whatever the count says")
            << none << length(100) << qint64(0) << int(InsertionStrategy::cursorAnchored)
            << "AXValue unreadable, range reads only";
        QTest::newRow("shorter") << length(3) << none << qint64(4) << int(InsertionStrategy::cursorAnchored)
                                 << "AXValue shorter than inserted text (3/4)";
        QTest::newRow("shorter than the text wins over truncated")
            << length(3) << length(50) << qint64(5) << int(InsertionStrategy::cursorAnchored)
            << "AXValue shorter than inserted text (3/5)";
        QTest::newRow("truncated") << length(10) << length(16) << qint64(4)
                                   << int(InsertionStrategy::cursorAnchored) << "AXValue truncated (10/16)";
        QTest::newRow("readable") << length(10) << length(15) << qint64(4)
                                  << int(InsertionStrategy::fullTextContains)
                                  << "AXValue readable · 10 chars";
        QTest::newRow("five missing characters still count as whole")
            << length(100) << length(105) << qint64(100) << int(InsertionStrategy::fullTextContains)
            << "AXValue readable · 100 chars";
        QTest::newRow("six missing characters are truncated")
            << length(100) << length(106) << qint64(100) << int(InsertionStrategy::cursorAnchored)
            << "AXValue truncated (100/106)";
        QTest::newRow("an empty field with nothing inserted is readable")
            << length(0) << none << qint64(0) << int(InsertionStrategy::fullTextContains)
            << "AXValue readable · 0 chars";
        QTest::newRow("the lowest count does not overflow")
            << length(0) << length(std::numeric_limits<qint64>::min()) << qint64(0)
            << int(InsertionStrategy::fullTextContains) << "AXValue readable · 0 chars";
    }
    void capabilityDecider() {
        QFETCH(std::optional<qint64>, full);
        QFETCH(std::optional<qint64>, characters);
        QFETCH(qint64, inserted);
        QFETCH(int, strategy);
        QFETCH(QString, reason);
        const auto [decided, why] = CapabilityProbeDecider::decide(full, characters, inserted);
        QCOMPARE(int(decided), strategy);
        QCOMPARE(why, reason);
    }
};

ORVO_TEST_MAIN(tst_InsertionDecisions)
#include "tst_InsertionDecisions.moc"
