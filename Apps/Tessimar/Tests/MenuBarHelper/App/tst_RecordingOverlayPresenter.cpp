#include "SessionFixture.h"

#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestServices.h>

#include <QQuickView>
#include <QTest>

#include <App/RecordingOverlayPresenter.h>
#include <Platform/X11/FrontApplication.h>
#include <Views/RecordingOverlayViewModel.h>
#include <Views/RecordingOverlayWindow.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

OverlayPresentation presentation(ContainerPhase container, std::optional<PopupContent> popup = std::nullopt,
                                 std::optional<ToastContent> toast = std::nullopt) {
    OverlayPresentation shown;
    shown.container = container;
    shown.popup = std::move(popup);
    shown.toast = std::move(toast);
    return shown;
}

} // namespace

// The helper's one overlay window, made for the real session and shown or hidden as the session's
// presentation asks, on a display of the test's own.
class tst_RecordingOverlayPresenter : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontApplication> presses;
    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<RecordingOverlayPresenter> presenter;
    std::shared_ptr<TestSupport::CapturingLog> log;

    bool shown() const {
        RecordingOverlayWindow* window = presenter->window();
        return window && window->panel() && window->panel()->isVisible();
    }
    qsizetype calls() const {
        return log->count(QStringLiteral("Recording overlay shown")) +
               log->count(QStringLiteral("Recording overlay hidden"));
    }
    // Makes the presenter and waits for its window, shown once so that its panel exists.
    void start() {
        presenter = std::make_unique<RecordingOverlayPresenter>(*session, presses.get());
        QTRY_VERIFY(presenter->window());
        session->overlayPresenter().setContainer(ContainerPhase::recordingHandsFree);
        QTRY_VERIFY(shown());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(programDisplay->isRunning(), "the private X display did not start");
        presses = std::make_unique<FrontApplication>(programDisplay->name().toLocal8Bit());
        QVERIFY(presses->isConnected());
    }
    void init() {
        log = TestSupport::CapturingLog::install();
        session = makeSession();
    }
    void cleanup() {
        presenter.reset();
        session.reset();
        TestSupport::CapturingLog::uninstall();
        drainEvents();
    }

    // The set-up says so at once; the window comes on the next turn with its panel made but hidden, so
    // that the first showing, which comes with a dictation's press, has no QML to load.
    void windowComesAfterTheConfiguredLine() {
        presenter = std::make_unique<RecordingOverlayPresenter>(*session, presses.get());
        QVERIFY(log->contains(QStringLiteral("Recording overlay configured")));
        QVERIFY(!presenter->window());
        QTRY_VERIFY(presenter->window());
        QVERIFY(presenter->window()->panel());
        QVERIFY(!shown());
        QCOMPARE(log->count(QStringLiteral("Recording overlay hidden")), 1);
        session->overlayPresenter().setPopup(PopupContent::error(QStringLiteral("failed")));
        QTRY_VERIFY(shown());
    }

    void visibilityFollowsThePresentation_data() {
        QTest::addColumn<OverlayPresentation>("next");
        QTest::addColumn<bool>("visible");
        QTest::newRow("a toast alone") << presentation(ContainerPhase::hidden, std::nullopt,
                                                       ToastContent::warning(QStringLiteral("Soon")))
                                       << false;
        QTest::newRow("a popup over a hidden container")
            << presentation(ContainerPhase::hidden, PopupContent::error(QStringLiteral("failed"))) << true;
        QTest::newRow("the resting handle") << presentation(ContainerPhase::idle) << true;
        QTest::newRow("processing") << presentation(ContainerPhase::transcribing) << true;
        QTest::newRow("hidden, popup cleared") << presentation(ContainerPhase::hidden) << false;
    }
    void visibilityFollowsThePresentation() {
        QFETCH(OverlayPresentation, next);
        QFETCH(bool, visible);
        start();
        session->overlayPresenter().setOverlay(next);
        QTRY_COMPARE(shown(), visible);
        // And back: the same window again.
        RecordingOverlayWindow* window = presenter->window();
        session->overlayPresenter().setOverlay(presentation(ContainerPhase::recording));
        QTRY_VERIFY(shown());
        QCOMPARE(presenter->window(), window);
    }

    // Changes made within one turn count as one, with the latest value; each later change makes one call,
    // also when the wanted visibility stays.
    void burstOfChangesIsOneCall() {
        start();
        QCoreApplication::processEvents();
        const qsizetype before = calls();
        const qsizetype hiddenBefore = log->count(QStringLiteral("Recording overlay hidden"));
        session->overlayPresenter().setToast(ToastContent::warning(QStringLiteral("Soon")));
        session->overlayPresenter().setPopup(PopupContent::error(QStringLiteral("failed")));
        session->overlayPresenter().setContainer(ContainerPhase::hidden);
        session->overlayPresenter().setPopup(std::nullopt);
        QTRY_COMPARE(calls(), before + 1);
        QCOMPARE(log->count(QStringLiteral("Recording overlay hidden")), hiddenBefore + 1);
        QVERIFY(!shown());
        session->overlayPresenter().setToast(std::nullopt);
        QTRY_COMPARE(calls(), before + 2);
        QCOMPARE(log->count(QStringLiteral("Recording overlay hidden")), hiddenBefore + 2);
    }

    // The shown panel measures the real session: the recording time widens the bar at 30 s.
    void panelFollowsTheSession() {
        start();
        RecordingOverlayWindow* window = presenter->window();
        session->setIsRecording(true);
        session->overlayPresenter().startElapsedTimeMonitoring();
        QTRY_COMPARE(window->panel()->size(), QSize(92, 34));
        while (session->overlayPresenter().recordingElapsedSeconds() < 30)
            session->overlayPresenter().elapsedTimeDidTick();
        QTRY_COMPARE(window->panel()->size(), QSize(202, 34));
        QCOMPARE(window->viewModel()->timeText(), QStringLiteral("0:30 / 10:00"));
        session->overlayPresenter().stopElapsedTimeMonitoring();
        session->setIsRecording(false);
    }

    // Destroyed with its window shown, the session keeps no hook into it (a dangling one would run here,
    // under the address sanitizer).
    void destroyedPresenterLeavesNoHooks() {
        start();
        presenter.reset();
        session->overlayPresenter().setContainer(ContainerPhase::recording);
        session->overlayPresenter().handsFreeHint().setShown(true);
        QCoreApplication::processEvents();
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_RecordingOverlayPresenter>(argc, argv, programDisplay);
}

#include "tst_RecordingOverlayPresenter.moc"
