#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Views/OverlayErrorPromptRules.h>
#include <Views/RecordingOverlayTransitionPolicy.h>
#include <Views/RecordingTimeText.h>
#include <Views/ShimmerTextMetrics.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::RecoverableError;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayErrorPromptAction)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

enum class Material { none, waiting, present };

QString text(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QString::fromLatin1(key));
}

OverlayPresentation withPopup(ContainerPhase phase, std::optional<PopupContent> popup) {
    OverlayPresentation value;
    value.container = phase;
    value.popup = std::move(popup);
    return value;
}

} // namespace

Q_DECLARE_METATYPE(Material)

// What a failed dictation's prompt says and offers, the pill's time display, the processing text's
// highlight band (its width, its sweep and its blurred gradient) and the rule that shows a recording start
// without animation.
class tst_OverlayErrorPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptFollowsStateActionAndMaterial_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<bool>("retryAction");
        QTest::addColumn<Material>("material");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<OverlayErrorPromptAction>("action");

        const AppState processingCancelled = AppState::Error{RecoverableError::processingCancelled};
        const AppState recordingCancelled = AppState::Error{RecoverableError::recordingCancelled};
        const std::optional<QString> none;
        const std::optional<QString> stored = QStringLiteral("Stored text");
        const QString errorTitle = text("error.popup.title");
        const QString recoverableTitle = text("overlay.recoverableInput.title");
        const QString recoverableDescription = text("overlay.recoverableInput.retryDescription");
        using A = OverlayErrorPromptAction;

        QTest::newRow("cancelled processing, material present")
            << processingCancelled << true << Material::present << stored << recoverableTitle
            << recoverableDescription << A::retry;
        QTest::newRow("cancelled recording, material being written")
            << recordingCancelled << true << Material::waiting << none << recoverableTitle
            << recoverableDescription << A::retry;
        QTest::newRow("cancelled recording, no material")
            << recordingCancelled << true << Material::none << stored << recoverableTitle
            << recoverableDescription << A::recordAgain;
        QTest::newRow("cancelled processing, dismiss, stored text")
            << processingCancelled << false << Material::present << stored << errorTitle << *stored
            << A::dismiss;
        QTest::newRow("cancelled processing, dismiss, nothing stored")
            << processingCancelled << false << Material::none << none << errorTitle
            << text("error.processingCancelled") << A::dismiss;
        QTest::newRow("cancelled recording, dismiss, nothing stored")
            << recordingCancelled << false << Material::none << none << errorTitle
            << text("error.recordingCancelled") << A::dismiss;
        QTest::newRow("no speech ignores the stored text")
            << AppState(AppState::Error{RecoverableError::noSpeechDetected}) << true << Material::none
            << stored << errorTitle << text("error.noSpeechDetected") << A::recordAgain;
        QTest::newRow("network time-out with an empty stored text")
            << AppState(AppState::Error{RecoverableError::networkTimeout}) << true << Material::present
            << std::optional<QString>(QString()) << errorTitle << QString() << A::retry;
        QTest::newRow("network time-out, nothing stored")
            << AppState(AppState::Error{RecoverableError::networkTimeout}) << true << Material::waiting
            << none << errorTitle << text("error.networkTimeout") << A::retry;
        QTest::newRow("refine time-out, stored")
            << AppState(AppState::Error{RecoverableError::refineTimeout}) << true << Material::none << stored
            << errorTitle << *stored << A::recordAgain;
        QTest::newRow("transcription failed shows its text")
            << AppState(
                   AppState::Failure{AppFatalError::TranscriptionFailed{QStringLiteral("Server said no")}})
            << false << Material::present << stored << errorTitle << QStringLiteral("Server said no")
            << A::dismiss;
        QTest::newRow("unknown failure never shows its text")
            << AppState(AppState::Failure{AppFatalError::Unknown{QStringLiteral("internal detail")}}) << false
            << Material::none << none << errorTitle << text("error.popup.description") << A::dismiss;
        QTest::newRow("microphone not authorized")
            << AppState(AppState::Failure{AppFatalError::MicrophoneNotAuthorized{}}) << false
            << Material::none << stored << errorTitle << text("error.microphoneNotAuthorized") << A::dismiss;
        QTest::newRow("no audio input")
            << AppState(AppState::Failure{AppFatalError::NoAudioInput{}}) << false << Material::none << none
            << errorTitle << text("error.noAudioInput") << A::dismiss;
        QTest::newRow("lid closed, no input")
            << AppState(AppState::Failure{AppFatalError::ClamshellNoAudioInput{}}) << false << Material::none
            << none << errorTitle << text("error.clamshellNoAudioInput") << A::dismiss;
        QTest::newRow("not signed in")
            << AppState(AppState::Failure{AppFatalError::NotAuthenticated{}}) << false << Material::none
            << none << errorTitle << text("error.notAuthenticated") << A::dismiss;
        QTest::newRow("machine already idle, material present")
            << AppState(AppState::Idle{}) << true << Material::present << stored << errorTitle
            << text("error.popup.description") << A::retry;
        QTest::newRow("machine already idle, no material")
            << AppState(AppState::Idle{}) << true << Material::none << none << errorTitle
            << text("error.popup.description") << A::recordAgain;
        QTest::newRow("machine recording, dismiss")
            << AppState(AppState::Finishing{}) << false << Material::present << none << errorTitle
            << text("error.popup.description") << A::dismiss;
    }
    void promptFollowsStateActionAndMaterial() {
        QFETCH(AppState, state);
        QFETCH(bool, retryAction);
        QFETCH(Material, material);
        QFETCH(std::optional<QString>, stored);
        // The view model passes the popup's own message whatever the case; no case here shows it.
        OverlayErrorPromptRules rules{state,
                                      retryAction,
                                      stored,
                                      material == Material::present,
                                      material == Material::waiting,
                                      QStringLiteral("The audio device changed. Please try again.")};
        const OverlayErrorPromptContent content = rules.content();
        QTEST(content.title, "title");
        QTEST(content.description, "description");
        QTEST(content.actionKind, "action");
    }

    void aPopupRaisedWithoutAnErrorStateShowsItsOwnText_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("description");
        const QString unsaved = text("error.dictationNotSaved.diskFull");
        QTest::newRow("idle, the popup's text") << AppState(AppState::Idle{}) << unsaved << unsaved;
        QTest::newRow("idle, a popup without text")
            << AppState(AppState::Idle{}) << QString() << text("error.popup.description");
        QTest::newRow("an error state keeps its own text")
            << AppState(AppState::Error{RecoverableError::noSpeechDetected}) << unsaved
            << text("error.noSpeechDetected");
        QTest::newRow("a failure state keeps its own text")
            << AppState(AppState::Failure{AppFatalError::NoAudioInput{}}) << unsaved
            << text("error.noAudioInput");
    }
    // A dictation that ended and then could not be kept raises its popup with the machine idle: the popup
    // says what it was raised with, under the error title.
    void aPopupRaisedWithoutAnErrorStateShowsItsOwnText() {
        QFETCH(AppState, state);
        QFETCH(QString, popup);
        OverlayErrorPromptRules rules{state, false, std::nullopt};
        rules.popupMessage = popup;
        rules.popupTellsOfUnkeptDictation = true;
        const OverlayErrorPromptContent content = rules.content();
        QCOMPARE(content.title, text("error.popup.title"));
        QTEST(content.description, "description");
        QCOMPARE(content.actionKind, OverlayErrorPromptAction::dismiss);
    }

    void materialArrivingTurnsRecordAgainIntoRetry() {
        OverlayErrorPromptRules rules{AppState::Error{RecoverableError::networkTimeout}, true, std::nullopt};
        QCOMPARE(rules.content().actionKind, OverlayErrorPromptAction::recordAgain);
        rules.hasCurrentInputRetryMaterial = true;
        const OverlayErrorPromptContent content = rules.content();
        QCOMPARE(content.actionKind, OverlayErrorPromptAction::retry);
        QCOMPARE(content.description, text("error.networkTimeout"));
    }

    void timeDisplay_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("showsElapsed");
        QTest::addColumn<bool>("showsRemaining");
        QTest::addColumn<QString>("elapsed");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("0 s") << true << qint64(0) << false << false << "0:00 / 10:00"
                             << "9:59";
        QTest::newRow("29 s") << true << qint64(29) << false << false << "0:29 / 10:00"
                              << "9:30";
        QTest::newRow("30 s") << true << qint64(30) << true << false << "0:30 / 10:00"
                              << "9:29";
        QTest::newRow("75 s") << true << qint64(75) << true << false << "1:15 / 10:00"
                              << "8:44";
        QTest::newRow("538 s") << true << qint64(538) << true << false << "8:58 / 10:00"
                               << "1:01";
        QTest::newRow("539 s") << true << qint64(539) << false << true << "8:59 / 10:00"
                               << "1:00";
        QTest::newRow("540 s") << true << qint64(540) << false << true << "9:00 / 10:00"
                               << "0:59";
        QTest::newRow("599 s") << true << qint64(599) << false << true << "9:59 / 10:00"
                               << "0:00";
        QTest::newRow("600 s") << true << qint64(600) << false << true << "10:00 / 10:00"
                               << "0:00";
        QTest::newRow("negative") << true << qint64(-5) << false << false << "0:00 / 10:00"
                                  << "10:04";
        QTest::newRow("not recording") << false << qint64(100) << false << false << "1:40 / 10:00"
                                       << "8:19";
        QTest::newRow("not recording, late") << false << qint64(560) << false << false << "9:20 / 10:00"
                                             << "0:39";
    }
    void timeDisplay() {
        QFETCH(bool, recording);
        QFETCH(qint64, seconds);
        QTEST(RecordingTimeText::showsElapsed(recording, seconds), "showsElapsed");
        QTEST(RecordingTimeText::showsRemaining(recording, seconds), "showsRemaining");
        QTEST(RecordingTimeText::elapsed(seconds), "elapsed");
        QTEST(RecordingTimeText::remaining(seconds), "remaining");
    }

    void shimmerBand_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cjk");
        QTest::addColumn<double>("fraction");
        QTest::newRow("empty") << QString() << false << 0.3;
        QTest::newRow("ten Latin characters") << QStringLiteral("Processing") << false << 0.375;
        QTest::newRow("one Latin character") << QStringLiteral("a") << false << 0.3;
        QTest::newRow("long Latin text") << QString(200, QLatin1Char('a')) << false << 600.0 / 1410.0;
        QTest::newRow("two CJK characters") << QStringLiteral("思考") << true << 0.4;
        QTest::newRow("ten CJK characters") << QStringLiteral("正在思考正在思考正在") << true << 0.7;
        QTest::newRow("exactly 30 % CJK is not CJK")
            << QStringLiteral("思考中abcdefg") << false << 30.0 / 80.0;
        QTest::newRow("CJK punctuation counts") << QStringLiteral("。。a") << true << 0.45;
        // Characters as a reader counts them: a letter with a combining accent, or an emoji with its skin
        // tone, is one.
        QString accented;
        for (int letter = 0; letter < 10; ++letter)
            accented += QStringLiteral("e\u0301");
        QTest::newRow("ten accented letters written with combining accents")
            << accented << false << 30.0 / 80.0;
        QTest::newRow("five emoji with skin tones")
            << QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽") << false << 15.0 / 45.0;
        QTest::newRow("three CJK characters among nine are a third")
            << QStringLiteral("思考中") + accented.left(12) << true << 0.7;
    }
    void shimmerBand() {
        QFETCH(QString, text);
        QTEST(ShimmerTextMetrics::isCJKText(text), "cjk");
        QTEST(ShimmerTextMetrics::shimmerWidthFraction(text), "fraction");
    }

    // The highlight band over a text 100 by 17 points with a band of 0.375 of its width: strongest in its
    // middle, fading to its edges and beside, above and below its frame, and beside the text at the ends
    // of its sweep.
    void shimmerHighlightBand_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("opacity");
        QTest::newRow("the band's middle at the sweep's middle, softened by the blur")
            << QPointF(18.75, 8.5) << 0.0 << 0.7192;
        QTest::newRow("at its leading edge only the blur reaches") << QPointF(0, 8.5) << 0.0 << 0.0601;
        QTest::newRow("a sixth of the way in") << QPointF(6, 8.5) << 0.0 << 0.2708;
        QTest::newRow("beside the band") << QPointF(60, 8.5) << 0.0 << 0.0;
        QTest::newRow("at the text's top edge half as strong") << QPointF(18.75, 0) << 0.0 << 0.3641;
        QTest::newRow("three radii above the text") << QPointF(18.75, -10.2) << 0.0 << 0.001;
        QTest::newRow("half way through the sweep") << QPointF(87.5, 8.5) << 0.5 << 0.7192;
        QTest::newRow("before the sweep the band is beside the text") << QPointF(18.75, 8.5) << -1.0 << 0.0;
        QTest::newRow("after it likewise") << QPointF(90, 8.5) << 1.0 << 0.0;
    }
    void shimmerHighlightBand() {
        QFETCH(QPointF, point);
        QFETCH(double, offset);
        QFETCH(double, opacity);
        const double band = ShimmerTextMetrics::bandOpacity(point, QSizeF(100, 17), 0.375, offset);
        QVERIFY2(qAbs(band - opacity) < 0.001, qPrintable(QString::number(band)));
    }

    void shimmerPhase_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("phase");
        QTest::newRow("at once") << 0.0 << -1.0;
        QTest::newRow("still waiting") << 0.29 << -1.0;
        QTest::newRow("sweep starts") << 0.3 << -1.0;
        QTest::newRow("half way") << 0.8 << 0.0;
        QTest::newRow("second sweep starts again") << 1.3 << -1.0;
        QTest::newRow("second sweep three quarters") << 1.55 << -0.5;
    }
    void shimmerPhase() {
        QFETCH(double, elapsed);
        QFETCH(double, phase);
        QVERIFY(qAbs(ShimmerTextMetrics::phase(elapsed) - phase) < 1e-9);
    }

    void recordingStartAnimation_data() {
        QTest::addColumn<OverlayPresentation>("from");
        QTest::addColumn<OverlayPresentation>("to");
        QTest::addColumn<bool>("disabled");
        const auto starting = withPopup(ContainerPhase::starting, std::nullopt);
        const auto hidden = [](std::optional<PopupContent> popup) {
            return withPopup(ContainerPhase::hidden, std::move(popup));
        };
        const TessimarCore::AlertContent alert(TessimarCore::AlertType::noNetwork, QStringLiteral("t"),
                                               std::nullopt, {}, {});
        QTest::newRow("after an error")
            << hidden(PopupContent::error(QStringLiteral("x"))) << starting << true;
        QTest::newRow("after a hint")
            << hidden(PopupContent{TessimarCore::HintContent{}}) << starting << true;
        QTest::newRow("after a clipboard prompt")
            << hidden(PopupContent::clipboardPrompt(ClipboardRecoveryState::copied)) << starting << true;
        QTest::newRow("after a voice-edit result")
            << hidden(PopupContent::voiceCommandResult(ClipboardRecoveryState::needsCopy)) << starting
            << true;
        QTest::newRow("an alert stays") << hidden(PopupContent{alert})
                                        << withPopup(ContainerPhase::starting, PopupContent{alert}) << false;
        QTest::newRow("an alert replaced") << hidden(PopupContent{alert}) << starting << false;
        OverlayPresentation noisy = hidden(std::nullopt);
        noisy.toast = ToastContent::warning(QStringLiteral("w"));
        QTest::newRow("no popup, whatever the toast") << noisy << starting << false;
        QTest::newRow("not a start") << hidden(PopupContent::error(QStringLiteral("x")))
                                     << withPopup(ContainerPhase::recording, std::nullopt) << false;
    }
    void recordingStartAnimation() {
        QFETCH(OverlayPresentation, from);
        QFETCH(OverlayPresentation, to);
        QTEST(RecordingOverlayTransitionPolicy::shouldDisableAnimationsForRecordingStart(from, to),
              "disabled");
    }

    void presentationEquality() {
        OverlayPresentation a;
        a.container = ContainerPhase::recording;
        a.recordingContextNotice = RecordingContextNoticePresentation{
            {QUuid::createUuid(), QStringLiteral("Using Mic"), QStringLiteral("Using Mic")},
            RecordingContextNoticePresentation::Phase::entering};
        OverlayPresentation b = a;
        QCOMPARE(a, b);
        b.recordingContextNotice->phase = RecordingContextNoticePresentation::Phase::readable;
        QVERIFY(a != b);
        b = a;
        b.toast = ToastContent::success(false);
        QVERIFY(a != b);
        a.popup = PopupContent::clipboardPrompt(ClipboardRecoveryState::copied);
        b = a;
        b.popup = PopupContent::clipboardPrompt(ClipboardRecoveryState::needsCopy);
        QVERIFY(a != b);
        b.popup = PopupContent::voiceCommandResult(ClipboardRecoveryState::copied);
        QVERIFY(a != b);
        a.popup = PopupContent::error(QStringLiteral("one"));
        b = a;
        QCOMPARE(a, b);
        b.popup = PopupContent::error(QStringLiteral("two"));
        QVERIFY(a != b);
    }
};

ORVO_TEST_MAIN(tst_OverlayErrorPrompt)
#include "tst_OverlayErrorPrompt.moc"
