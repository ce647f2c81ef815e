#include "ClipboardOwnerProcess.h"
#include "FocusedFieldParts.h"
#include "FocusedFieldSession.h"
#include "FocusedFieldTestCase.h"

#include <CommonKit/Completion.h>
#include <CommonKit/WorkerThread.h>
#include <TessimarCore/Services/Language/TokenEstimator.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/SessionDictionary.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11ClipboardOwner.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Services/FieldCapabilityCache.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using TessimarCore::AppEvent;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

const QString editorBundle = QStringLiteral("org.example.Editor");

InputContext input(std::optional<QString> selected, std::optional<qint64> range,
                   std::optional<QString> before, std::optional<QString> after) {
    InputContext context;
    context.textBeforeCursor = QStringLiteral("before");
    context.selectedText = std::move(selected);
    context.selectedRangeLength = range;
    context.surroundingBefore = std::move(before);
    context.surroundingAfter = std::move(after);
    return context;
}

DictationContext context(std::optional<QString> title, std::optional<InputContext> field,
                         std::optional<QString> visible) {
    DictationContext value;
    value.bundleId = editorBundle;
    value.appName = QStringLiteral("Editor");
    value.windowTitle = std::move(title);
    value.inputContext = std::move(field);
    value.visibleScreenText = std::move(visible);
    return value;
}

// Counts the observations it is handed and keeps the last key.
class ObservingCapabilityCache : public FieldCapabilityCache {
public:
    void recordObservation(const FieldCapabilityKey& key, const CapabilityObservation&) override {
        ++observations;
        lastKey = key;
    }
    int observations = 0;
    std::optional<FieldCapabilityKey> lastKey;
};

// The desktop's clipboard, which another X client takes, once armed, right before each time it is emptied
// for a write: a copy in another program made with the server's time, of which this program's toolkit has
// heard nothing yet.
class ClipboardTakenBeforeEachWrite final : public Pasteboard {
public:
    explicit ClipboardTakenBeforeEachWrite(Pasteboard& pasteboard)
        : m_pasteboard(pasteboard) {}

    bool armed = false;
    // Takes the clipboard now, as the other program's copy.
    bool takeIt() {
        return m_other.own({{QStringLiteral("UTF8_STRING"), QByteArrayLiteral("copied elsewhere"),
                             QStringLiteral("UTF8_STRING"), 8}});
    }

    qint64 changeCount() override { return m_pasteboard.changeCount(); }
    void clear() override {
        if (armed)
            QVERIFY(takeIt());
        m_pasteboard.clear();
    }
    bool setString(const QString& text) override { return m_pasteboard.setString(text); }
    std::optional<QString> string() override { return m_pasteboard.string(); }
    bool writeItems(const PasteboardSnapshot& snapshot) override { return m_pasteboard.writeItems(snapshot); }
    std::optional<PasteboardSnapshot> snapshotWithoutReading() override {
        return m_pasteboard.snapshotWithoutReading();
    }
    bool ownsContents() override { return m_pasteboard.ownsContents(); }
    bool setPrimarySelectionString(const QString& text,
                                   const std::optional<PasteboardSnapshot>& saved) override {
        return m_pasteboard.setPrimarySelectionString(text, saved);
    }
    std::shared_ptr<CommonKit::Completion<bool>> primarySelectionLoan() override {
        return m_pasteboard.primarySelectionLoan();
    }
    void returnPrimarySelectionOnceRead(std::chrono::milliseconds bound) override {
        m_pasteboard.returnPrimarySelectionOnceRead(bound);
    }
    void restorePrimarySelection() override { m_pasteboard.restorePrimarySelection(); }
    std::optional<PasteboardSnapshot> readSnapshot(std::chrono::steady_clock::time_point deadline) override {
        return m_pasteboard.readSnapshot(deadline);
    }
    std::optional<PasteboardSnapshot>
    readPrimarySelectionSnapshot(std::chrono::steady_clock::time_point deadline) override {
        return m_pasteboard.readPrimarySelectionSnapshot(deadline);
    }
    std::optional<unsigned long> primarySelectionTakenAt(qint64 process) override {
        return m_pasteboard.primarySelectionTakenAt(process);
    }
    bool handOverToClipboardManager(std::chrono::milliseconds bound) override {
        return m_pasteboard.handOverToClipboardManager(bound);
    }

private:
    Pasteboard& m_pasteboard;
    X11ClipboardOwner m_other{QByteArrayLiteral("CLIPBOARD")};
};

} // namespace

Q_DECLARE_METATYPE(std::optional<DictationContext>)
Q_DECLARE_METATYPE(DictationContext)
Q_DECLARE_METATYPE(std::optional<QStringList>)

// The session's context, voice-edit selection and insertion against a Qt window of another process
// over AT-SPI, the X11 clipboard and XTest, on the test program's own display.
class tst_SessionFocusedField : public Testing::FocusedFieldTestCase {
    Q_OBJECT

    bool voiceEditEnabled = true;
    std::shared_ptr<ObservingCapabilityCache> capabilities;

    void setSelectionCapture(bool voiceEdit) { voiceEditEnabled = voiceEdit; }

    DictationContext collect(Level level) {
        return TestSupport::await(session->contexts().collectDictationContext(true, level));
    }

    // The machine recording hands-free, with no side effects of its own.
    void startRecording() {
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.setSideEffects(nullptr);
        machine.setTimerStarter([](QTimer&) {});
        machine.send(AppEvent::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
    }

private Q_SLOTS:
    void init() {
        setSelectionCapture(true);
        fields->frontBundle = editorBundle;
        capabilities = std::make_shared<ObservingCapabilityCache>();
        reader = std::make_unique<PasteboardSnapshotReader>();
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.shortcutConfiguration = [this] {
            TessimarCore::ShortcutConfiguration configuration =
                TessimarCore::ShortcutConfiguration::defaultConfiguration();
            configuration.voiceInputEnabled = true;
            configuration.voiceEditEnabled = voiceEditEnabled;
            return configuration;
        };
        collaborators.contextCollection = fields->contextCollection();
        collaborators.fieldCapabilityCache = capabilities;
        session =
            Testing::focusedFieldSession(*fields, fields->insertionParts(*reader), std::move(collaborators));
        session->editSelection().setAllowsImplicitSelectionEdit(true);
    }

    void cleanup() {
        session.reset();
        Testing::drainEvents();
        reader.reset();
    }

    void aSelectionReadThroughAtspiBecomesTheEdit_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("voiceEdit");
        QTest::addColumn<std::optional<QString>>("edited");
        QTest::newRow("a selection") << 6 << 5 << true << std::optional<QString>(QStringLiteral("there"));
        QTest::newRow("a collapsed cursor") << 6 << 0 << true << std::optional<QString>();
        QTest::newRow("voice edit switched off") << 6 << 5 << false << std::optional<QString>();
    }

    void aSelectionReadThroughAtspiBecomesTheEdit() {
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, voiceEdit);
        QFETCH(std::optional<QString>, edited);
        setSelectionCapture(voiceEdit);
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("hello there world")));
        QVERIFY(fields->window.send("select single " + QByteArray::number(start) + ' ' +
                                    QByteArray::number(length)));
        session->contexts().setCurrentContext(collect(Level::off));
        session->editSelection().detectEditSelectionMode();
        QCOMPARE(session->dictation().editSelection.isEditing, edited.has_value());
        QCOMPARE(session->stateMachine().isEditingSelection(), edited.has_value());
        QCOMPARE(session->dictation().editSelection.selectedText, edited);
    }

    void aLongSelectionIsCutToTheTokenBudget() {
        QString text;
        for (int word = 0; text.size() < 40000; ++word)
            text += QStringLiteral("word%1 ").arg(word);
        QVERIFY(fields->window.send("focus multi"));
        QVERIFY(fields->window.set("multi", text));
        QVERIFY(fields->window.send("select multi 0 " + QByteArray::number(text.size())));
        session->contexts().setCurrentContext(collect(Level::off));
        session->editSelection().detectEditSelectionMode();
        QVERIFY(session->dictation().editSelection.isEditing);
        const QString edited = session->dictation().editSelection.selectedText.value_or(QString());
        // The head and the tail of the selection, joined by the ellipsis.
        QVERIFY(edited.contains(QStringLiteral("...")));
        QVERIFY(edited.startsWith(QStringLiteral("word0 word1 ")));
        QVERIFY(edited.size() < text.size());
        QVERIFY(TessimarCore::TokenEstimator::estimateTokenCount(edited) <=
                DictationEditSelection::maxEditSelectionTokens);
        QVERIFY(log->contains(QStringLiteral("Edit selection truncated: ") + QString::number(text.size()) +
                              QStringLiteral(" chars → ") + QString::number(edited.size()) +
                              QStringLiteral(" chars (~") +
                              QString::number(TessimarCore::TokenEstimator::estimateTokenCount(edited)) +
                              QStringLiteral(" tokens)")));
        QVERIFY(log->contains(QStringLiteral("Edit mode activated: ") + QString::number(edited.size()) +
                              QStringLiteral(" chars")));
    }

    void theEarlyCopyIsSkippedAwayFromTheStartApplication_data() {
        QTest::addColumn<QString>("currentBundle");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("attempted");
        // A chat application whose selection accessibility does not report.
        const QString chat = QStringLiteral("org.example.lark");
        QTest::newRow("same chat application") << chat << false << true;
        QTest::newRow("application switched") << editorBundle << false << false;
        QTest::newRow("terminal") << chat << true << false;
    }

    void theEarlyCopyIsSkippedAwayFromTheStartApplication() {
        QFETCH(QString, currentBundle);
        QFETCH(bool, terminal);
        QFETCH(bool, attempted);
        DictationContext start = context({}, std::nullopt, {});
        start.bundleId = QStringLiteral("org.example.lark");
        DictationContext current = start;
        current.bundleId = currentBundle;
        current.appType = terminal ? OrvoKeyboard::AppType::terminal : OrvoKeyboard::AppType::chat;
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(current);
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("copied words")));
        QVERIFY(fields->window.send("select single 0 6"));
        TestSupport::await(session->editSelection().attemptEarlyEditSelectionCaptureIfNeeded());
        QCOMPARE(session->dictation().editSelection.didAttemptEarlyCapture, attempted);
        QCOMPARE(session->dictation().editSelection.earlySelectedText,
                 attempted ? std::optional<QString>(QStringLiteral("copied")) : std::nullopt);
    }

    void theRefreshFoldsALateCopyIn() {
        session->dictation().start.context = context({}, std::nullopt, {});
        session->contexts().setCurrentContext(context({}, input({}, {}, {}, {}), {}));
        session->dictation().start.refineConfigBoundEditMode = false;
        session->dictation().editSelection.earlySelectedText = QStringLiteral("late copy");
        TestSupport::await(session->editSelection().refreshEditSelectionModeAfterStopIfNeeded());
        QVERIFY(session->dictation().editSelection.isEditing);
        QCOMPARE(session->dictation().editSelection.selectedText,
                 std::optional<QString>(QStringLiteral("late copy")));
        QVERIFY(session->dictation().editSelection.activatedLate);
        QVERIFY(!session->dictation().editSelection.earlySelectedText);
    }

    void aSupersededPrefetchIsDropped() {
        session->stateMachine().setSideEffects(nullptr);
        session->stateMachine().send(AppEvent::HandsFreeKeyDown{});
        QVERIFY(fields->window.send("focus single"));
        const qsizetype dropped = log->count(QStringLiteral(": initialization advanced"));
        session->contexts().prefetchContext(TessimarCore::RecordingAttemptID());
        session->contexts().prefetchContext(std::nullopt);
        QTRY_VERIFY(session->contexts().prefetchedContext());
        QTRY_COMPARE(log->count(QStringLiteral(": initialization advanced")), dropped + 1);
        QCOMPARE(session->contexts().prefetchedContext()->bundleId, editorBundle);
        QVERIFY(session->contexts().prefetchedContextLevel() <= std::optional(Level::cursor));
        session->stateMachine().reset();
    }

    void theEnrichmentAddsTheWindowAndRebuildsThePrompt_data() {
        QTest::addColumn<QString>("frontAfterSchedule");
        QTest::addColumn<bool>("merged");
        QTest::newRow("same application") << editorBundle << true;
        QTest::newRow("application switched") << QStringLiteral("org.example.Other") << false;
    }

    void theEnrichmentAddsTheWindowAndRebuildsThePrompt() {
        QFETCH(QString, frontAfterSchedule);
        QFETCH(bool, merged);
        startRecording();
        QVERIFY(fields->window.send("focus multi"));
        QVERIFY(fields->window.set("multi", QStringLiteral("first line\nsecond line")));
        const DictationContext initial = collect(Level::off);
        session->dictation().start.context = initial;
        session->contexts().setCurrentContext(initial);
        session->contexts().rebuildASRPromptArtifacts(Level::off, true);
        const std::optional<QString> liveSnapshot = session->dictation().start.liveASRPromptSnapshot;
        QVERIFY(!session->transcriptionService().environmentContext().value_or(QString()).contains(
            QLatin1String("Text above the fields")));

        session->contexts().scheduleDeferredContextEnrichmentIfNeeded(&session->dictation(), editorBundle,
                                                                      Level::fullWindow, Level::off);
        fields->frontBundle = frontAfterSchedule;
        QVERIFY(session->dictation().contextEnrichmentTask);
        const CommonKit::TaskHandle task = *session->dictation().contextEnrichmentTask;
        TestSupport::await(task.finished());

        const bool hasVisible =
            session->contexts().currentContext()->visibleScreenText.value_or(QString()).contains(
                QLatin1String("Text above the fields"));
        QCOMPARE(hasVisible, merged);
        QCOMPARE(session->transcriptionService().environmentContext().value_or(QString()).contains(
                     QLatin1String("Text above the fields")),
                 merged);
        QCOMPARE(session->dictation().start.liveASRPromptLevel, std::optional(Level::off));
        QCOMPARE(session->dictation().start.liveASRPromptSnapshot, liveSnapshot);
        if (!merged)
            QVERIFY(
                log->contains(QStringLiteral("Skipped deferred context enrichment: frontmost app changed")));
        session->stateMachine().reset();
    }

    void noEnrichmentBelowSurrounding_data() {
        QTest::addColumn<Level>("configured");
        QTest::addColumn<Level>("initial");
        QTest::newRow("metadata") << Level::metadata << Level::off;
        QTest::newRow("cursor") << Level::cursor << Level::off;
        QTest::newRow("already at the level") << Level::fullWindow << Level::fullWindow;
    }

    void noEnrichmentBelowSurrounding() {
        QFETCH(Level, configured);
        QFETCH(Level, initial);
        session->contexts().scheduleDeferredContextEnrichmentIfNeeded(&session->dictation(), editorBundle,
                                                                      configured, initial);
        QVERIFY(!session->dictation().contextEnrichmentTask);
    }

    void promptPieces_data() {
        QTest::addColumn<std::optional<DictationContext>>("current");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<Level>("level");
        QTest::addColumn<bool>("selectionCapture");
        QTest::addColumn<std::optional<QStringList>>("dictionary");
        QTest::addColumn<QStringList>("inEnvironment");
        QTest::addColumn<QStringList>("notInEnvironment");
        const DictationContext field = context(
            QStringLiteral("Notes"), input(QStringLiteral("SELECTED"), 8, QStringLiteral("AROUND"), {}),
            QStringLiteral("VISIBLE"));
        QTest::newRow("no context, no terms")
            << std::optional<DictationContext>() << QStringList() << Level::fullWindow << true
            << std::optional<QStringList>() << QStringList() << QStringList{QStringLiteral("Editor")};
        QTest::newRow("terms without a context")
            << std::optional<DictationContext>() << QStringList{QStringLiteral("Orvo")} << Level::cursor
            << true << std::optional(QStringList{QStringLiteral("Orvo")}) << QStringList() << QStringList();
        QTest::newRow("a selection without selection capture")
            << std::optional(field) << QStringList() << Level::cursor << false << std::optional<QStringList>()
            << QStringList{QStringLiteral("Editor - Notes")} << QStringList{QStringLiteral("SELECTED")};
        QTest::newRow("a selection with selection capture")
            << std::optional(field) << QStringList() << Level::cursor << true << std::optional<QStringList>()
            << QStringList{QStringLiteral("SELECTED")} << QStringList{QStringLiteral("AROUND")};
        QTest::newRow("surrounding leaves the visible text out")
            << std::optional(field) << QStringList() << Level::surrounding << true
            << std::optional<QStringList>() << QStringList{QStringLiteral("AROUND")}
            << QStringList{QStringLiteral("VISIBLE")};
        QTest::newRow("full window adds it")
            << std::optional(field) << QStringList() << Level::fullWindow << true
            << std::optional<QStringList>()
            << QStringList{QStringLiteral("AROUND"), QStringLiteral("VISIBLE")} << QStringList();
    }

    void promptPieces() {
        QFETCH(std::optional<DictationContext>, current);
        QFETCH(QStringList, terms);
        QFETCH(Level, level);
        QFETCH(bool, selectionCapture);
        QFETCH(std::optional<QStringList>, dictionary);
        QFETCH(QStringList, inEnvironment);
        QFETCH(QStringList, notInEnvironment);
        setSelectionCapture(selectionCapture);
        session->contexts().setCurrentContext(current);
        session->dictionary().setTerms(terms);
        session->contexts().rebuildASRPromptArtifacts(level, true);
        const TessimarCore::LLMTranscriptionService& service = session->transcriptionService();
        QCOMPARE(service.dictionary(), dictionary);
        QVERIFY(!service.referenceTexts());
        QCOMPARE(service.environmentContext().has_value(), !inEnvironment.isEmpty());
        for (const QString& piece : inEnvironment)
            QVERIFY2(service.environmentContext().value_or(QString()).contains(piece), qPrintable(piece));
        for (const QString& piece : notInEnvironment)
            QVERIFY2(!service.environmentContext().value_or(QString()).contains(piece), qPrintable(piece));
        QCOMPARE(session->dictation().start.liveASRPromptLevel, std::optional(level));
        QCOMPARE(session->dictation().start.liveASRPromptSnapshot,
                 TessimarCore::ASRSystemPrompt::buildASRSystemPrompt(dictionary, service.environmentContext(),
                                                                     std::nullopt));
        QVERIFY(!session->dictation().start.alphaPromptDebugSnapshot);
    }

    void mergeRules_data() {
        QTest::addColumn<std::optional<DictationContext>>("current");
        QTest::addColumn<DictationContext>("enriched");
        QTest::addColumn<bool>("selectionCapture");
        QTest::addColumn<DictationContext>("merged");
        const DictationContext rich =
            context(QStringLiteral("new title"),
                    input(QStringLiteral("ignored"), 7, QStringLiteral("nb"), QStringLiteral("na")),
                    QStringLiteral("visible"));
        QTest::newRow("no current context takes the enriched one")
            << std::optional<DictationContext>() << rich << true << rich;
        const DictationContext current =
            context(QStringLiteral("old title"), input(QStringLiteral("sel"), 3, QStringLiteral("ob"), {}),
                    QStringLiteral("old visible"));
        QTest::newRow("richer parts win, the selection stays")
            << std::optional(current) << rich << true
            << context(QStringLiteral("new title"),
                       input(QStringLiteral("sel"), 3, QStringLiteral("nb"), QStringLiteral("na")),
                       QStringLiteral("visible"));
        QTest::newRow("without selection capture the selection goes")
            << std::optional(current) << rich << false
            << context(QStringLiteral("new title"), input({}, {}, QStringLiteral("nb"), QStringLiteral("na")),
                       QStringLiteral("visible"));
        const DictationContext bare = context({}, std::nullopt, {});
        QTest::newRow("absent parts keep the title and clear the visible text")
            << std::optional(current) << bare << true
            << context(QStringLiteral("old title"), input(QStringLiteral("sel"), 3, QStringLiteral("ob"), {}),
                       std::nullopt);
        QTest::newRow("a current context without a field takes the enriched field")
            << std::optional(context({}, std::nullopt, {})) << rich << true << rich;
    }

    void mergeRules() {
        QFETCH(std::optional<DictationContext>, current);
        QFETCH(DictationContext, enriched);
        QFETCH(bool, selectionCapture);
        QFETCH(DictationContext, merged);
        setSelectionCapture(selectionCapture);
        session->contexts().setCurrentContext(current);
        session->contexts().mergeDeferredContextEnrichment(enriched);
        QCOMPARE(session->contexts().currentContext(), std::optional(merged));
    }

    void anAtspiInsertionHidesTheOverlayAndTeachesTheField() {
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("hello world")));
        QVERIFY(fields->window.send("select single 5 0"));
        const DictationContext start = collect(Level::off);
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        session->overlayPresenter().setContainer(ContainerPhase::refining);
        const qsizetype routes = log->count(QStringLiteral("Insertion route: accessible"));
        TestSupport::await(session->insertion().performAutoInsert(QStringLiteral(" there")));
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("hello there world"));
        QCOMPARE(log->count(QStringLiteral("Insertion route: accessible")), routes + 1);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        // The field is read for the cache once the insertion ended.
        QTRY_COMPARE(capabilities->observations, 1);
        QCOMPARE(capabilities->lastKey, std::optional(DictationContexts::fieldCapabilityKey(start)));
        QCOMPARE(capabilities->lastKey->bundleId, editorBundle);
        QVERIFY(!reader->hasReadySnapshot());
    }

    // The window's own drawn field takes no text over AT-SPI: the session pastes the text into it, or
    // types it under input-method emulation, and the field teaches the capability cache nothing.
    void aFieldWithoutAtspiEditingGetsAPasteOrKeys_data() {
        QTest::addColumn<bool>("emulation");
        QTest::newRow("paste") << false;
        QTest::newRow("typing") << true;
    }

    void aFieldWithoutAtspiEditingGetsAPasteOrKeys() {
        QFETCH(bool, emulation);
        const QString text = QStringLiteral("dictated words");
        QVERIFY(fields->window.send("focus custom"));
        QVERIFY(fields->window.set("custom", QStringLiteral("note: ")));
        const DictationContext start = collect(Level::off);
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        session->insertion().setInputMethodEmulationEnabled(emulation);
        session->overlayPresenter().setContainer(ContainerPhase::refining);
        fields->window.clearKeys();
        const qsizetype inserted = log->count(QStringLiteral("Text auto-inserted after Fn release"));
        // The field offers no accessible text: the fallback is the expected way in, and no error.
        const QString route = QStringLiteral("Insertion route: ") +
                              (emulation ? QStringLiteral("typing") : QStringLiteral("paste"));
        const qsizetype routes = log->count(route);
        const qsizetype errors = log->countAt(TestSupport::CapturingLog::Type::error);
        TestSupport::await(session->insertion().performAutoInsert(text));
        QCOMPARE(log->count(route), routes + 1);
        QCOMPARE(log->countAt(TestSupport::CapturingLog::Type::error), errors);
        QTRY_COMPARE(fields->window.text("custom"), QStringLiteral("note: ") + text);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(capabilities->observations, 0);
        QCOMPARE(log->count(QStringLiteral("Text auto-inserted after Fn release")), inserted + 1);
        // Typing sends a key for every character; a paste is one shortcut that never reaches the field.
        if (emulation)
            QVERIFY2(fields->window.keys().size() >= text.size(),
                     qPrintable(fields->window.keys().join(u',')));
        else
            QVERIFY2(fields->window.keys().size() < text.size(),
                     qPrintable(fields->window.keys().join(u',')));
        QVERIFY(!reader->hasReadySnapshot());
    }

    // The user's clipboard, another program's text and image, survives a paste into a field that takes no
    // text over AT-SPI: read at the stop within the stop's budget, it comes back after the paste with the
    // same targets and bytes, and the field got the text once.
    void theUsersClipboardSurvivesAPaste() {
        const QByteArray png = Testing::pngImage();
        const QList<PasteboardSnapshot::Representation> offered{
            {QStringLiteral("UTF8_STRING"), QStringLiteral("copied earlier, grüße").toUtf8(),
             QStringLiteral("UTF8_STRING")},
            {QStringLiteral("image/png"), png, QStringLiteral("image/png")}};
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(offered));
        QTRY_VERIFY(!fields->pasteboard.ownsContents() && fields->pasteboard.changeCount() != 0);

        const QString text = QStringLiteral("dictated words");
        QVERIFY(fields->window.send("focus custom"));
        QVERIFY(fields->window.set("custom", QString()));
        const DictationContext start = collect(Level::off);
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        reader->setChangeCountSource([this] { return fields->pasteboard.changeCount(); });
        QSignalSpy read(reader.get(), &PasteboardSnapshotReader::readFinished);
        reader->prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        QVERIFY(read.wait(5000));
        QVERIFY(reader->hasReadySnapshot());

        QSignalSpy restored(fields->inserter.get(), &TextInserter::restoreFinished);
        TestSupport::await(session->insertion().performAutoInsert(text));
        QTRY_COMPARE(fields->window.text("custom"), text);
        // An earlier test's paste may still end its own restore meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(restored.cbegin(), restored.cend(),
                        [](const QList<QVariant>& arguments) { return arguments.at(1).toBool(); }),
            5000);
        const X11ClipboardReader::Result after = TestSupport::await(CommonKit::onWorkerThread([] {
            return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 30);
        }));
        QVERIFY2(after.snapshot, qPrintable(X11ClipboardReader::describe(after.failure)));
        QCOMPARE(after.snapshot->items, QList<QList<PasteboardSnapshot::Representation>>{offered});
        QCOMPARE(fields->window.text("custom"), text);
    }

    // Another program copies right before the helper puts the dictation on the clipboard, with the server's
    // time then, later than anything this program's toolkit has heard of (a first paste gave it a time):
    // the paste, the copy prompt's copy and the copy button still put the dictation there.
    void aCopyElsewhereRightBeforeTheWriteTakesNothingAway_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("the paste") << QStringLiteral("paste");
        QTest::newRow("the copy prompt's copy") << QStringLiteral("prompt");
        QTest::newRow("the copy button") << QStringLiteral("button");
    }

    void aCopyElsewhereRightBeforeTheWriteTakesNothingAway() {
        QFETCH(QString, route);
        ClipboardTakenBeforeEachWrite clipboard(fields->pasteboard);
        QVERIFY(clipboard.takeIt());
        TextInserter inserter({fields->service, fields->prepare, clipboard, fields->keyboard, [this] {
                                   return std::optional(
                                       FrontmostApplication{fields->window.processID(), editorBundle,
                                                            QStringLiteral("Editor"), std::nullopt});
                               }});
        DictationInsertion::InsertionParts parts = fields->insertionParts(*reader);
        parts.inserter = &inserter;
        parts.pasteboard = &clipboard;
        session->insertion().setInsertionParts(std::move(parts));
        QVERIFY(fields->window.send("focus custom"));
        QVERIFY(fields->window.set("custom", QString()));
        const DictationContext start = collect(Level::off);
        const auto dictate = [&](const QString& text) {
            session->dictation().start.context = start;
            session->contexts().setCurrentContext(start);
            TestSupport::await(session->insertion().performAutoInsert(text));
        };
        // The first paste, which the user's clipboard follows a second later.
        QSignalSpy restored(&inserter, &TextInserter::restoreFinished);
        dictate(QStringLiteral("first"));
        QTRY_COMPARE(fields->window.text("custom"), QStringLiteral("first"));
        QVERIFY(restored.wait(5000));
        QVERIFY(!session->overlayPresenter().overlay().popup);

        const QString text = QStringLiteral(" and second");
        clipboard.armed = route != QLatin1String("button");
        if (route == QLatin1String("paste")) {
            dictate(text);
            QVERIFY(!session->overlayPresenter().overlay().popup);
            QTRY_COMPARE(fields->window.text("custom"), QStringLiteral("first") + text);
            return;
        }
        if (route == QLatin1String("prompt")) {
            // Started in another program than the one in front now.
            DictationContext elsewhere = start;
            elsewhere.bundleId = QStringLiteral("org.example.Other");
            session->dictation().start.context = elsewhere;
            TestSupport::await(session->insertion().performAutoInsert(text));
            QCOMPARE(
                session->overlayPresenter().overlay().popup,
                std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::copied}}));
        } else {
            QVERIFY(clipboard.takeIt());
            session->copyToClipboard(text);
        }
        const X11ClipboardReader::Result after = TestSupport::await(CommonKit::onWorkerThread([] {
            return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 30);
        }));
        QVERIFY2(after.snapshot, qPrintable(X11ClipboardReader::describe(after.failure)));
        QVERIFY(!after.snapshot->items.isEmpty());
        const QList<PasteboardSnapshot::Representation>& targets = after.snapshot->items.first();
        const auto utf8 = std::find_if(targets.cbegin(), targets.cend(), [](const auto& representation) {
            return representation.type == QLatin1String("UTF8_STRING");
        });
        QVERIFY(utf8 != targets.cend());
        QCOMPARE(QString::fromUtf8(utf8->data), text);
        QCOMPARE(fields->window.text("custom"), QStringLiteral("first"));
    }

    void focusOnAnotherProgramGivesTheCopyPrompt_data() {
        QTest::addColumn<bool>("editing");
        QTest::newRow("dictation") << false;
        QTest::newRow("selection edit") << true;
    }

    void focusOnAnotherProgramGivesTheCopyPrompt() {
        QFETCH(bool, editing);
        DictationContext start = context({}, std::nullopt, {});
        start.bundleId = QStringLiteral("org.example.Other");
        session->dictation().start.context = start;
        session->dictation().editSelection.isEditing = editing;
        reader->prepare(QStringLiteral("CLIPBOARD"), 5.0,
                        [](const QString&, double) { return std::optional(PasteboardSnapshot{}); });
        QTRY_VERIFY(reader->hasReadySnapshot());
        TestSupport::await(session->insertion().performAutoInsert(QStringLiteral("dictated words")));
        QVERIFY(!reader->hasReadySnapshot());
        const std::optional<PopupContent> expected =
            editing ? PopupContent{PopupContent::VoiceCommandResult{ClipboardRecoveryState::copied}}
                    : PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::copied}};
        QCOMPARE(session->overlayPresenter().overlay().popup, expected);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(fields->pasteboard.string(), std::optional<QString>(QStringLiteral("dictated words")));
        QVERIFY(session->overlayPresenter().dismissTask());
        QVERIFY(
            log->contains(QStringLiteral("App switched (org.example.Other → ") + editorBundle +
                          QStringLiteral("), recovered through ") +
                          (editing ? QStringLiteral("voice command result") : QStringLiteral("clipboard")) +
                          QStringLiteral(" prompt")));
    }

    void aNewerAttemptDuringTheAwaitDoesNotChangeTheText() {
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("ab")));
        QVERIFY(fields->window.send("select single 1 0"));
        const DictationContext start = collect(Level::off);
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        auto running = session->insertion().performAutoInsert(QStringLiteral("XY"));
        // A newer attempt starts while the accessibility thread answers.
        session->setTranscribedText(QString());
        session->dictation().start.context = std::nullopt;
        session->dictation().editSelection.isEditing = true;
        TestSupport::await(std::move(running));
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("aXYb"));
        QTRY_COMPARE(capabilities->observations, 1);
    }
};

// The clipboard, keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_SessionFocusedField>(argc, argv);
}

#include "tst_SessionFocusedField.moc"
