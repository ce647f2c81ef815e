#include "SessionFixture.h"

#include <CommonKit/Completion.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboardHelper;
using Phase = RecordingContextNoticePresentation::Phase;

namespace {

// Waits that end only when the test releases them, in order; each remembers how long it was asked to be.
struct ManualWaits {
    struct Pending {
        qint64 milliseconds;
        std::shared_ptr<CommonKit::Completion<bool>> gate;
    };
    QList<Pending> pending;
    QList<qint64> requested;

    MenuBarAppState::Sleep sleep() {
        return [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return wait(this, duration, std::move(token));
        };
    }
    static QCoro::Task<> wait(ManualWaits* self, std::chrono::milliseconds duration,
                              CommonKit::CancellationToken token) {
        auto gate = std::make_shared<CommonKit::Completion<bool>>();
        self->pending.append({duration.count(), gate});
        self->requested.append(duration.count());
        const auto registration = token.onCancel([gate] { gate->resolve(false); });
        co_await CommonKit::awaitCompletion(gate);
        token.throwIfCancelled();
    }
    // Ends the oldest wait still running and lets its task go on.
    bool releaseNext() {
        while (!pending.isEmpty()) {
            const Pending next = pending.takeFirst();
            if (next.gate->resolve(true)) {
                QTest::qWait(20);
                return true;
            }
        }
        return false;
    }
};

AcceptedRecordingInput input(const QString& uid, std::optional<QString> name = QStringLiteral("USB Mic")) {
    AcceptedRecordingInput accepted;
    accepted.operationID = QUuid::createUuid();
    accepted.displayName = std::move(name);
    accepted.kind = RecordingContextNoticeDeviceKind::usbOrExternal;
    accepted.selection = TessimarCore::AudioInputSelectionPreferenceKind::explicitDevice;
    accepted.reason = TessimarCore::AudioInputResolutionReason::explicitDevice;
    accepted.selectedDeviceFingerprint = RecordingContextFingerprint::make(uid);
    accepted.effectiveDeviceFingerprint = *RecordingContextFingerprint::make(uid);
    accepted.bluetoothOutput = RecordingBluetoothOutputContext::absent();
    return accepted;
}

std::optional<Phase> noticePhase(const MenuBarAppState& session) {
    const auto& notice = session.overlayPresenter().overlay().recordingContextNotice;
    return notice ? std::optional(notice->phase) : std::nullopt;
}

} // namespace

// What the session feeds the overlay while a recording runs: the level, the recording time with its
// warning and limit toasts, the hands-free hint and the microphone notices with their phases.
class tst_OverlayPresenterFeedback : public QObject {
    Q_OBJECT

    std::unique_ptr<MenuBarAppState> session;
    ManualWaits waits;
    bool reduceMotion = false;
    int haptics = 0;

    void record(ContainerPhase phase) {
        session->setIsRecording(true);
        session->overlayPresenter().setContainer(phase);
        session->overlayPresenter().startElapsedTimeMonitoring();
    }
    void tickTo(qint64 seconds) {
        while (session->overlayPresenter().recordingElapsedSeconds() < seconds)
            session->overlayPresenter().elapsedTimeDidTick();
    }
    static qint64 shownCount() {
        return CommonSettings::UserDefaults::standard().integer(HandsFreeHint::shownCountKey);
    }

private Q_SLOTS:
    void init() {
        CommonSettings::UserDefaults::standard().removeObject(HandsFreeHint::shownCountKey);
        CommonSettings::UserDefaults::standard().removeObject(HandsFreeHint::hasUsedHandsFreeKey);
        waits = {};
        reduceMotion = false;
        haptics = 0;
        auto collaborators = Testing::sessionCollaborators();
        collaborators.sleep = waits.sleep();
        session = Testing::makeSession(std::move(collaborators));
        session->overlayPresenter().recordingContextNotices().setReduceMotionProvider(
            [this] { return reduceMotion; });
        session->overlayPresenter().setFeedbackHapticObserver([this] { ++haptics; });
    }
    void cleanup() { session.reset(); }

    void levelIsSmoothedAndNotifiesOnlyOnChange() {
        session->overlayPresenter().startAudioLevelMonitoring();
        QSignalSpy levels(&session->overlayPresenter(), &OverlayPresenter::audioLevelChanged);
        QSignalSpy residuals(&session->overlayPresenter(), &OverlayPresenter::spectralResidualsChanged);
        const auto level = session->transcriptionService().onAudioLevelUpdate();
        const auto spectrum = session->transcriptionService().onSpectralResidualsUpdate();
        QVERIFY(level && spectrum);
        level(0.6f);
        QCOMPARE(session->overlayPresenter().audioLevel(), 0.6f);
        level(1.7f);
        QCOMPARE(session->overlayPresenter().audioLevel(), 1.0f);
        QCOMPARE(levels.count(), 2);
        level(1.0f);
        QCOMPARE(levels.count(), 2);
        spectrum(std::vector<float>{0.1f, 0.2f});
        spectrum(std::vector<float>{0.1f, 0.2f});
        QCOMPARE(residuals.count(), 1);
        spectrum(std::vector<float>{});
        QCOMPARE(residuals.count(), 2);
        // A new start resets the level and replaces the callbacks.
        session->overlayPresenter().startAudioLevelMonitoring();
        QCOMPARE(session->overlayPresenter().audioLevel(), 0.0f);
        QVERIFY(!session->overlayPresenter().spectralResiduals());
    }

    void recordingDurationText_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("29 s") << true << qint64(29) << false << "0:29 / 10:00";
        QTest::newRow("30 s") << true << qint64(30) << true << "0:30 / 10:00";
        QTest::newRow("75 s") << true << qint64(75) << true << "1:15 / 10:00";
        QTest::newRow("538 s") << true << qint64(538) << true << "8:58 / 10:00";
        QTest::newRow("539 s") << true << qint64(539) << false << "8:59 / 10:00";
        QTest::newRow("not recording") << false << qint64(100) << false << "0:00 / 10:00";
    }
    void recordingDurationText() {
        QFETCH(bool, recording);
        QFETCH(qint64, seconds);
        record(ContainerPhase::recordingHandsFree);
        tickTo(seconds);
        session->setIsRecording(recording);
        QTEST(session->overlayPresenter().shouldShowRecordingDuration(), "shown");
        if (recording)
            QTEST(session->overlayPresenter().formattedElapsedRecordingTime(), "text");
        // Ticks while not recording count nothing.
        const qint64 before = session->overlayPresenter().recordingElapsedSeconds();
        session->setIsRecording(false);
        session->overlayPresenter().elapsedTimeDidTick();
        QCOMPARE(session->overlayPresenter().recordingElapsedSeconds(), before);
        QVERIFY(session->overlayPresenter().elapsedTimeTimer() &&
                session->overlayPresenter().elapsedTimeTimer()->isActive());
    }

    void warningToastAt539Seconds_data() {
        QTest::addColumn<bool>("stillRecording");
        QTest::newRow("still recording: removed after 2 s") << true;
        QTest::newRow("recording ended: left alone") << false;
    }
    void warningToastAt539Seconds() {
        QFETCH(bool, stillRecording);
        record(ContainerPhase::recordingHandsFree);
        tickTo(538);
        QVERIFY(!session->overlayPresenter().overlay().toast);
        session->overlayPresenter().elapsedTimeDidTick();
        const ToastContent warning = ToastContent::warning(
            TessimarCore::LocalizedStrings::localized(QStringLiteral("overlay.timeLimitApproaching")));
        QCOMPARE(session->overlayPresenter().overlay().toast, warning);
        QCOMPARE(haptics, 1);
        QTRY_COMPARE(waits.requested, QList<qint64>{2000});
        // Later ticks do not warn again.
        tickTo(560);
        QCOMPARE(haptics, 1);
        session->setIsRecording(stillRecording);
        QVERIFY(waits.releaseNext());
        QCOMPARE(session->overlayPresenter().overlay().toast.has_value(), !stillRecording);
    }

    void reachedLimitPlaysOneHapticPerRecording() {
        record(ContainerPhase::recordingHandsFree);
        session->overlayPresenter().showTimeLimitReachedFeedback();
        session->overlayPresenter().showTimeLimitReachedFeedback();
        QCOMPARE(haptics, 1);
        QCOMPARE(session->overlayPresenter().overlay().toast,
                 ToastContent::warning(
                     TessimarCore::LocalizedStrings::localized(QStringLiteral("overlay.timeLimitReached"))));
        record(ContainerPhase::recordingHandsFree);
        session->overlayPresenter().showTimeLimitReachedFeedback();
        QCOMPARE(haptics, 2);
    }

    // The reached-limit toast leaves with the overlay's dismissal 3 s later; without a popup the pill of
    // the running recording stays.
    void reachedLimitToastLeavesAfterThreeSeconds() {
        record(ContainerPhase::recordingHandsFree);
        session->overlayPresenter().showTimeLimitReachedFeedback();
        QVERIFY(session->overlayPresenter().overlay().toast);
        QTRY_COMPARE(waits.requested, QList<qint64>{3000});
        QVERIFY(session->overlayPresenter().dismissTask());
        QVERIFY(waits.releaseNext());
        QVERIFY(!session->overlayPresenter().overlay().toast);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::recordingHandsFree);
    }

    void handsFreeHintAtFifteenSeconds_data() {
        QTest::addColumn<ContainerPhase>("phase");
        QTest::addColumn<bool>("usedHandsFree");
        QTest::addColumn<qint64>("storedCount");
        QTest::addColumn<bool>("shown");
        QTest::newRow("hold-to-talk") << ContainerPhase::recording << false << qint64(0) << true;
        QTest::newRow("dictating") << ContainerPhase::recordingDictating << false << qint64(2) << true;
        QTest::newRow("three showings already") << ContainerPhase::recording << false << qint64(3) << false;
        QTest::newRow("hands-free used") << ContainerPhase::recording << true << qint64(0) << false;
        QTest::newRow("translation") << ContainerPhase::recordingTranslation << false << qint64(0) << false;
        QTest::newRow("editing") << ContainerPhase::editingSelection << false << qint64(0) << false;
    }
    void handsFreeHintAtFifteenSeconds() {
        QFETCH(ContainerPhase, phase);
        QFETCH(bool, usedHandsFree);
        QFETCH(qint64, storedCount);
        QFETCH(bool, shown);
        auto& defaults = CommonSettings::UserDefaults::standard();
        defaults.set(usedHandsFree, HandsFreeHint::hasUsedHandsFreeKey);
        defaults.set(storedCount, HandsFreeHint::shownCountKey);
        record(phase);
        tickTo(14);
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());
        session->overlayPresenter().elapsedTimeDidTick();
        QCOMPARE(session->overlayPresenter().handsFreeHint().isShown(), shown);
        QCOMPARE(shownCount(), storedCount + (shown ? 1 : 0));
        if (shown)
            QCOMPARE(session->overlayPresenter().handsFreeHint().dismissTimer() &&
                         session->overlayPresenter().handsFreeHint().dismissTimer()->isActive(),
                     true);
        // No second check later in the recording.
        session->overlayPresenter().handsFreeHint().dismiss();
        tickTo(40);
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());
    }

    void atMostThreeCountedShowings() {
        for (int recording = 1; recording <= 4; ++recording) {
            record(ContainerPhase::recording);
            tickTo(15);
            QCOMPARE(session->overlayPresenter().handsFreeHint().isShown(), recording <= 3);
            session->overlayPresenter().handsFreeHint().dismiss();
        }
        QCOMPARE(shownCount(), 3);
    }

    void noticePhases_data() {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("with motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void noticePhases() {
        QFETCH(bool, reduced);
        reduceMotion = reduced;
        record(ContainerPhase::recording);
        const AcceptedRecordingInput accepted = input(QStringLiteral("usb-1"));
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(accepted);
        QCOMPARE(session->overlayPresenter().recordingContextNotices().acceptedRecordingInput(), accepted);
        QCOMPARE(session->overlayPresenter().overlay().recordingContextNotice->notice.operationID,
                 accepted.operationID);
        QCOMPARE(session->overlayPresenter().overlay().recordingContextNotice->notice.visibleText,
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("recordingContextNotice.using %@"),
                                                           {QStringLiteral("USB Mic")}));
        QCOMPARE(session->overlayPresenter().recordingContextNotices().lifecycle().presentation,
                 session->overlayPresenter().overlay().recordingContextNotice);
        if (reduced) {
            QCOMPARE(noticePhase(*session), Phase::readable);
            QTRY_COMPARE(waits.requested, QList<qint64>{4000});
            QVERIFY(waits.releaseNext());
        } else {
            QCOMPARE(noticePhase(*session), Phase::entering);
            QTRY_COMPARE(waits.requested.size(), 1);
            QCOMPARE(waits.requested.first(), 0);
            QVERIFY(waits.releaseNext());
            QCOMPARE(noticePhase(*session), Phase::readable);
            QVERIFY(waits.releaseNext());
            QCOMPARE(noticePhase(*session), Phase::readable);
            QVERIFY(waits.releaseNext());
            QCOMPARE(noticePhase(*session), Phase::exiting);
            QVERIFY(waits.releaseNext());
            QCOMPARE(waits.requested, (QList<qint64>{0, 120, 4000, 120}));
        }
        QVERIFY(!session->overlayPresenter().overlay().recordingContextNotice);
        QVERIFY(!session->overlayPresenter().recordingContextNotices().lifecycle().presentation);
        QVERIFY(!session->overlayPresenter().recordingContextNotices().task());
        // The same input again gives nothing.
        AcceptedRecordingInput again = input(QStringLiteral("usb-1"));
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(again);
        QVERIFY(!session->overlayPresenter().overlay().recordingContextNotice);
    }

    void staleClearChangesNothing() {
        record(ContainerPhase::recording);
        const AcceptedRecordingInput first = input(QStringLiteral("usb-1"));
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(first);
        const OverlayPresentation shown = session->overlayPresenter().overlay();
        session->overlayPresenter().recordingContextNotices().clear(QUuid::createUuid());
        QCOMPARE(session->overlayPresenter().overlay(), shown);
        QVERIFY(session->overlayPresenter().recordingContextNotices().task());

        // The same operation publishing again keeps the notice; a new operation clears it first.
        AcceptedRecordingInput sameOperation = first;
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(sameOperation);
        QCOMPARE(session->overlayPresenter().overlay().recordingContextNotice, shown.recordingContextNotice);
        AcceptedRecordingInput quiet = input(QStringLiteral("usb-1"));
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(quiet);
        QVERIFY(!session->overlayPresenter().overlay().recordingContextNotice);
        // The replaced notice's task moves nothing any more.
        while (waits.releaseNext()) {
        }
        QVERIFY(!session->overlayPresenter().overlay().recordingContextNotice);
    }

    // A dismissed hint stops and forgets its timer, and one waiting behind a notice no longer comes back.
    void dismissedHintForgetsItsTimerAndItsPlaceInLine() {
        record(ContainerPhase::recording);
        tickTo(15);
        const std::shared_ptr<QTimer> timer = session->overlayPresenter().handsFreeHint().dismissTimer();
        QVERIFY(timer && timer->isActive());
        session->overlayPresenter().handsFreeHint().dismiss();
        QVERIFY(!timer->isActive());
        QVERIFY(!session->overlayPresenter().handsFreeHint().dismissTimer());
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());

        record(ContainerPhase::recording);
        tickTo(15);
        QVERIFY(session->overlayPresenter().handsFreeHint().isShown());
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(
            input(QStringLiteral("usb-1")));
        QVERIFY(session->overlayPresenter().handsFreeHint().pendingBehindNotice());
        QVERIFY(session->overlayPresenter().handsFreeHint().queuedWasAlreadyCounted());
        session->overlayPresenter().handsFreeHint().dismiss();
        QVERIFY(!session->overlayPresenter().handsFreeHint().pendingBehindNotice());
        QVERIFY(!session->overlayPresenter().handsFreeHint().queuedWasAlreadyCounted());
        session->overlayPresenter().recordingContextNotices().clear(
            session->overlayPresenter().recordingContextNotices().acceptedRecordingInput()->operationID);
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());
    }

    void hintWaitsBehindANoticeAndReturnsUncounted() {
        record(ContainerPhase::recording);
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(
            input(QStringLiteral("usb-1")));
        tickTo(15);
        // Queued, not counted yet.
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());
        QVERIFY(session->overlayPresenter().handsFreeHint().pendingBehindNotice());
        QCOMPARE(shownCount(), 0);
        session->overlayPresenter().recordingContextNotices().clear(
            session->overlayPresenter().recordingContextNotices().acceptedRecordingInput()->operationID);
        QVERIFY(session->overlayPresenter().handsFreeHint().isShown());
        QCOMPARE(shownCount(), 1);

        // A new notice displaces the hint on screen; it returns without being counted again.
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(
            input(QStringLiteral("usb-2"), QStringLiteral("Other Mic")));
        QVERIFY(session->overlayPresenter().overlay().recordingContextNotice);
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());
        QVERIFY(session->overlayPresenter().handsFreeHint().queuedWasAlreadyCounted());
        QVERIFY(!session->overlayPresenter().handsFreeHint().dismissTimer());
        session->overlayPresenter().recordingContextNotices().clear(
            session->overlayPresenter().recordingContextNotices().acceptedRecordingInput()->operationID);
        QVERIFY(session->overlayPresenter().handsFreeHint().isShown());
        QCOMPARE(shownCount(), 1);
    }

    void displacedThirdHintStillReturns() {
        CommonSettings::UserDefaults::standard().set(2, HandsFreeHint::shownCountKey);
        record(ContainerPhase::recording);
        tickTo(15);
        QVERIFY(session->overlayPresenter().handsFreeHint().isShown());
        QCOMPARE(shownCount(), 3);
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(
            input(QStringLiteral("usb-3")));
        QVERIFY(!session->overlayPresenter().handsFreeHint().isShown());
        session->overlayPresenter().recordingContextNotices().clear(
            session->overlayPresenter().recordingContextNotices().acceptedRecordingInput()->operationID);
        QVERIFY(session->overlayPresenter().handsFreeHint().isShown());
        QCOMPARE(shownCount(), 3);
    }
};

ORVO_TEST_MAIN(tst_OverlayPresenterFeedback)
#include "tst_OverlayPresenterFeedback.moc"
