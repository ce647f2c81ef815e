#include "SessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationRefinement.h>
#include <MainProgramLink/VersionEnforcement.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using OrvoKeyboard::AppConfig;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::StreamingRefineConfig;
using TessimarCore::TranslationLanguage;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)

namespace {

std::shared_ptr<CommonSettings::UserDefaults> managerDefaults() {
    auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("session-test-managers"));
    for (const QString& key : defaults->keys())
        defaults->removeObject(key);
    return defaults;
}

// An edit configuration as a running streaming session might have it.
StreamingRefineConfig editConfiguration() {
    StreamingRefineConfig config;
    config.kind = QStringLiteral("edit");
    config.mode = QStringLiteral("direct");
    config.modelHint = QStringLiteral("hint");
    config.clientVersion = QStringLiteral("9.9");
    config.translationLanguage = QStringLiteral("English");
    config.selectedText = QStringLiteral("picked");
    return config;
}

// A session that mirrors hint and alert managers of its own.
struct ManagedSession {
    TessimarCore::HintManager hints{managerDefaults()};
    TessimarCore::AlertManager alerts{managerDefaults()};
    std::unique_ptr<MenuBarAppState> session = [this] {
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.hintManager = &hints;
        collaborators.alertManager = &alerts;
        return makeSession(std::move(collaborators));
    }();
};

} // namespace

class tst_MenuBarAppStateObservation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        AppConfig::sharedDefaults()->removeObject(AppConfig::targetTranslationLanguageKey);
        TestSupport::CapturingLog::uninstall();
        drainEvents();
    }

    // Each transition tells the key monitor whether a new cancel target begins.
    void transitionsOfferCancelTargets() {
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        QList<bool> targets;
        session->setOnCancelContextChanged([&](bool newTarget) { targets.append(newTarget); });
        session->editSelection().setAllowsImplicitSelectionEdit(false);

        session->stateMachine().send(AppEvent::PrimaryKeyDown{});
        QVERIFY(session->editSelection().allowsImplicitSelectionEdit());
        session->editSelection().setAllowsImplicitSelectionEdit(false);
        driver.confirmRecordingStarted();
        session->stateMachine().send(AppEvent::LongPressTimerFired{});
        QVERIFY(session->stateMachine().state().is<AppState::RecordingActive>());
        session->stateMachine().send(AppEvent::EscapeKeyDown{});
        QCOMPARE(targets, (QList<bool>{true, false, false, true}));
        // Only the entry into initializing opens the implicit edit scope.
        QVERIFY(!session->editSelection().allowsImplicitSelectionEdit());
    }

    void publishedStatesSetTheFlags_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("processing");
        QTest::newRow("idle") << DrivenState::idle << false << false;
        QTest::newRow("initializing") << DrivenState::initializingForHandsFree << false << false;
        QTest::newRow("awaiting long press") << DrivenState::awaitingLongPressOrTap << true << false;
        QTest::newRow("recording") << DrivenState::recordingHandsFree << true << false;
        QTest::newRow("stopping") << DrivenState::stopping << false << true;
        QTest::newRow("finishing") << DrivenState::finishing << false << true;
        QTest::newRow("retrying") << DrivenState::retrying << false << true;
        QTest::newRow("error") << DrivenState::processingCancelled << false << false;
        QTest::newRow("failure") << DrivenState::failure << false << false;
    }
    void publishedStatesSetTheFlags() {
        QFETCH(DrivenState, state);
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        driver.driveTo(state);
        QTRY_COMPARE(session->lastObservedState(), session->stateMachine().state());
        QTEST(session->isRecording(), "recording");
        QTEST(session->isProcessing(), "processing");
    }

    // Hands-free recording is a plain dictation: the selection goes, the automatic language is chosen and
    // the running streaming session hears of it.
    void handsFreeRecordingResetsTheEditScope() {
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        session->transcriptionService().updateStreamingRefineConfiguration(editConfiguration(), std::nullopt);
        session->setTranslationLanguage(TranslationLanguage::japanese());
        session->dictation().editSelection.isEditing = true;
        session->dictation().editSelection.selectedText = QStringLiteral("picked");
        session->dictation().editSelection.earlySelectedText = QStringLiteral("picked");
        session->dictation().editSelection.activatedLate = true;

        driver.driveTo(DrivenState::recordingHandsFree);

        QVERIFY(session->translationLanguage().isAutomatic());
        QVERIFY(!session->dictation().editSelection.isEditing);
        QVERIFY(!session->dictation().editSelection.selectedText);
        QVERIFY(!session->dictation().editSelection.earlySelectedText);
        QVERIFY(!session->dictation().editSelection.activatedLate);
        QVERIFY(!session->editSelection().allowsImplicitSelectionEdit());
        const std::optional<StreamingRefineConfig> config =
            session->transcriptionService().streamingRefineConfig();
        QVERIFY(config);
        QCOMPARE(config->kind, QStringLiteral("dictation"));
        QCOMPARE(config->mode, QStringLiteral("direct"));
        QCOMPARE(config->modelHint, QStringLiteral("hint"));
        QCOMPARE(config->clientVersion, QStringLiteral("9.9"));
        QVERIFY(!config->translationLanguage);
        QVERIFY(!config->selectedText);
        QVERIFY(config->allowsEndToEndFallback);
        QVERIFY(!config->allowsEarlyRaw);
        QCOMPARE(config->languageVariantPreferences, DictationRefinement::languageVariantPreferencePayload(
                                                         false, TranslationLanguage::automatic()));
    }

    // Entering translation picks the target language but leaves the streaming configuration to the
    // recording that follows.
    void translationEntryWaitsForTheRecording() {
        AppConfig::sharedDefaults()->set(QStringLiteral("Japanese"), AppConfig::targetTranslationLanguageKey);
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        session->transcriptionService().updateStreamingRefineConfiguration(editConfiguration(), std::nullopt);

        driver.driveTo(DrivenState::initializingForTranslation);
        QCOMPARE(session->translationLanguage(), TranslationLanguage::japanese());
        QCOMPARE(session->transcriptionService().streamingRefineConfig(), editConfiguration());

        driver.confirmRecordingStarted();
        const std::optional<StreamingRefineConfig> config =
            session->transcriptionService().streamingRefineConfig();
        QCOMPARE(config->kind, QStringLiteral("dictation"));
        QCOMPARE(config->translationLanguage, TranslationLanguage::japanese().apiValue());
        QVERIFY(!config->languageVariantPreferences);
    }

    void withoutAStreamingConfigurationNothingIsSent() {
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        driver.driveTo(DrivenState::recordingHandsFree);
        QVERIFY(!session->transcriptionService().streamingRefineConfig());
    }

    void hintsShowOnlyOverAnEmptyBar_data() {
        QTest::addColumn<ContainerPhase>("container");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << ContainerPhase::hidden << false << true;
        QTest::newRow("resting handle") << ContainerPhase::idle << false << true;
        QTest::newRow("recording") << ContainerPhase::recording << false << false;
        QTest::newRow("error popup up") << ContainerPhase::hidden << true << false;
    }
    void hintsShowOnlyOverAnEmptyBar() {
        QFETCH(ContainerPhase, container);
        QFETCH(bool, withError);
        QFETCH(bool, shown);
        ManagedSession managed;
        TessimarCore::HintManager& hints = managed.hints;
        MenuBarAppState* const session = managed.session.get();
        const std::optional<PopupContent> error =
            withError ? std::optional(PopupContent{PopupContent::Error{QStringLiteral("Failed")}})
                      : std::nullopt;
        session->overlayPresenter().setOverlay(OverlayPresentation{.container = container, .popup = error});

        hints.triggerOnboardingReady(QStringLiteral("fn"));
        QVERIFY(hints.activeHint());
        QCOMPARE(session->overlayPresenter().overlay().popup &&
                     session->overlayPresenter().overlay().popup->hint(),
                 shown);
        if (withError)
            QCOMPARE(session->overlayPresenter().overlay().popup, error);

        hints.hideHint();
        QCOMPARE(session->overlayPresenter().overlay().popup, withError ? error : std::nullopt);
    }

    void alertsStayOffTheRecordingBar_data() {
        QTest::addColumn<ContainerPhase>("container");
        QTest::addColumn<bool>("shown");
        QTest::newRow("hands-free recording") << ContainerPhase::recordingHandsFree << false;
        QTest::newRow("editing a selection") << ContainerPhase::editingSelection << false;
        QTest::newRow("transcribing") << ContainerPhase::transcribing << true;
        QTest::newRow("hidden") << ContainerPhase::hidden << true;
    }
    void alertsStayOffTheRecordingBar() {
        QFETCH(ContainerPhase, container);
        QFETCH(bool, shown);
        ManagedSession managed;
        TessimarCore::AlertManager& alerts = managed.alerts;
        MenuBarAppState* const session = managed.session.get();
        session->overlayPresenter().setOverlay(OverlayPresentation{
            .container = container, .popup = PopupContent{PopupContent::Error{QStringLiteral("e")}}});

        alerts.show(TessimarCore::AlertType::transcriptionError);
        QVERIFY(alerts.activeAlert());
        QCOMPARE(session->overlayPresenter().overlay().popup &&
                     session->overlayPresenter().overlay().popup->alert(),
                 shown);
    }

    // With the update blocker up, an alert the manager drops stays on screen.
    void blockerSurvivesTheAlertManager() {
        ManagedSession managed;
        TessimarCore::AlertManager& alerts = managed.alerts;
        MenuBarAppState* const session = managed.session.get();
        alerts.show(TessimarCore::AlertType::transcriptionError);
        session->versionEnforcement().setIsVersionBlocked(true);
        alerts.clearAll();
        QVERIFY(session->overlayPresenter().overlay().popup &&
                session->overlayPresenter().overlay().popup->alert());
        session->versionEnforcement().setIsVersionBlocked(false);
        alerts.show(TessimarCore::AlertType::transcriptionError);
        alerts.clearAll();
        QVERIFY(!session->overlayPresenter().overlay().popup);
    }

    void durationLimitStopsOnlyARunningRecording_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<bool>("stops");
        QTest::newRow("recording") << DrivenState::recordingHandsFree << true;
        QTest::newRow("already stopping") << DrivenState::stopping << false;
        QTest::newRow("idle") << DrivenState::idle << false;
    }
    void durationLimitStopsOnlyARunningRecording() {
        QFETCH(DrivenState, state);
        QFETCH(bool, stops);
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        driver.driveTo(state);
        QTRY_COMPARE(session->lastObservedState(), session->stateMachine().state());
        const AppState before = session->stateMachine().state();
        const auto log = TestSupport::CapturingLog::install();

        session->transcriptionService().onRecordingDurationLimitReached()();

        QCOMPARE(
            log->contains(QStringLiteral("Provider-safe recording limit reached (599.0s), auto-stopping")),
            stops);
        QCOMPARE(session->stateMachine().state() != before, stops);
        if (stops)
            QVERIFY(session->stateMachine().state().is<AppState::Stopping>());
    }

    // Background refinement only for a plain direct dictation that cannot turn into a voice edit.
    void backgroundRefinementOnlyForPlainDictation_data() {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("automaticLanguage");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("provided");
        QTest::newRow("plain dictation") << true << true << false << false << true;
        QTest::newRow("chat mode") << false << true << false << false << false;
        QTest::newRow("translation") << true << false << false << false << false;
        QTest::newRow("editing") << true << true << true << false << false;
        QTest::newRow("a selection could start an edit") << true << true << false << true << false;
    }
    void backgroundRefinementOnlyForPlainDictation() {
        QFETCH(bool, direct);
        QFETCH(bool, automaticLanguage);
        QFETCH(bool, editing);
        QFETCH(bool, selection);
        int asked = 0;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.backgroundRefinementContextProvider = [&] {
            ++asked;
            return std::optional<TessimarCore::BackgroundRefinementContext>{};
        };
        const auto session = makeSession(std::move(collaborators));
        session->setCurrentMode(direct ? TessimarCore::OutputMode::direct : TessimarCore::OutputMode::chat);
        if (!automaticLanguage)
            session->setTranslationLanguage(TranslationLanguage::english());
        session->dictation().editSelection.isEditing = editing;
        if (selection) {
            OrvoKeyboard::DictationContext context;
            OrvoKeyboard::InputContext input;
            input.selectedText = QStringLiteral("picked");
            input.selectedRangeLength = 6;
            input.isEditable = true;
            context.inputContext = input;
            session->contexts().setCurrentContext(context);
        }
        session->editSelection().currentBackgroundRefinementContext();
        QTEST(asked == 1, "provided");
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateObservation)
#include "tst_MenuBarAppStateObservation.moc"
