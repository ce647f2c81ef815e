#include "SessionFixture.h"

#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/ProcessingAttempts.h>
#include <Overlay/OverlayPresenter.h>
#include <functional>
#include <limits>

using namespace OrvoKeyboardHelper;

using Write = std::function<void(OverlayPresenter&)>;
using SessionWrite = std::function<void(MenuBarAppState&)>;
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(SessionWrite)

namespace {

constexpr float floatNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

class tst_OverlayPresenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Testing::drainEvents(); }

    void freshPresenterStartsWithTheInitialValues() {
        const auto session = Testing::makeSession();
        const OverlayPresenter& presenter = session->overlayPresenter();
        QCOMPARE(presenter.errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(!presenter.isNonRetryableError());
        QCOMPARE(presenter.overlay(), OverlayPresentation{});
        QVERIFY(presenter.overlayChangeAnimated());
        QCOMPARE(presenter.audioLevelSmoother().decaySpeed(), 8.0F);
    }

    // Each write runs twice; the count is how many notifications the two writes made together.
    void notifiesOnlyWhenTheValueChanges_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<Write>("write");
        QTest::addColumn<int>("notifications");

        QTest::newRow("float") << QByteArray("audioLevel")
                               << Write([](OverlayPresenter& p) { p.setAudioLevel(0.5F); }) << 1;
        QTest::newRow("float NaN") << QByteArray("audioLevel")
                                   << Write([](OverlayPresenter& p) { p.setAudioLevel(floatNaN); }) << 2;
        QTest::newRow("list of numbers") << QByteArray("spectralResiduals") << Write([](OverlayPresenter& p) {
            p.setSpectralResiduals(std::vector<float>{0.1F, 0.2F});
        }) << 1;
        QTest::newRow("list of numbers with NaN")
            << QByteArray("spectralResiduals") << Write([](OverlayPresenter& p) {
                   p.setSpectralResiduals(std::vector<float>{0.1F, floatNaN});
               })
            << 2;
        QTest::newRow("integer") << QByteArray("recordingElapsedSeconds")
                                 << Write([](OverlayPresenter& p) { p.setRecordingElapsedSeconds(4); }) << 1;
        QTest::newRow("popup action")
            << QByteArray("errorPopupAction")
            << Write([](OverlayPresenter& p) { p.setErrorPopupAction(ErrorPopupActionKind::dismiss); }) << 1;
        QTest::newRow("overlay, the same presentation")
            << QByteArray("overlay") << Write([](OverlayPresenter& p) {
                   p.setOverlay(OverlayPresentation{.container = ContainerPhase::recording});
               })
            << 1;
        QTest::newRow("overlay popup written in place")
            << QByteArray("overlay") << Write([](OverlayPresenter& p) { p.setPopup(std::nullopt); }) << 2;
    }
    void notifiesOnlyWhenTheValueChanges() {
        QFETCH(QByteArray, property);
        QFETCH(Write, write);
        const auto session = Testing::makeSession();
        OverlayPresenter& presenter = session->overlayPresenter();
        const QMetaProperty metaProperty =
            presenter.metaObject()->property(presenter.metaObject()->indexOfProperty(property.constData()));
        QVERIFY2(metaProperty.hasNotifySignal(), property.constData());
        QSignalSpy notified(&presenter, metaProperty.notifySignal());
        write(presenter);
        write(presenter);
        QTEST(int(notified.count()), "notifications");
    }

    // The hands-free hint's property, a Boolean, notifies only when a write changes it.
    void handsFreeHintNotifiesOnlyWhenItChanges() {
        const auto session = Testing::makeSession();
        HandsFreeHint& hint = session->overlayPresenter().handsFreeHint();
        const QMetaProperty metaProperty =
            hint.metaObject()->property(hint.metaObject()->indexOfProperty("isShown"));
        QVERIFY(metaProperty.hasNotifySignal());
        QSignalSpy notified(&hint, metaProperty.notifySignal());
        hint.setShown(true);
        hint.setShown(true);
        QCOMPARE(notified.count(), 1);
    }

    // The overlay's hook runs on every assignment, equal or not, and offers a cancel target while idle.
    void overlayHookRunsOnEveryAssignment() {
        const auto session = Testing::makeSession();
        OverlayPresenter& presenter = session->overlayPresenter();
        QList<OverlayPresentation> seen;
        QList<bool> cancelTargets;
        presenter.setOnOverlayChanged([&](const OverlayPresentation& overlay) { seen.append(overlay); });
        session->setOnCancelContextChanged([&](bool newTarget) { cancelTargets.append(newTarget); });
        QSignalSpy notified(&presenter, &OverlayPresenter::overlayChanged);

        const OverlayPresentation shown{.container = ContainerPhase::hidden,
                                        .toast =
                                            ToastContent{ToastContent::Warning{QStringLiteral("Careful")}}};
        presenter.setOverlay(shown);
        presenter.setOverlay(shown);
        presenter.setContainer(ContainerPhase::hidden);

        QCOMPARE(seen, (QList<OverlayPresentation>{shown, shown, shown}));
        QCOMPARE(cancelTargets, (QList<bool>{true, true, true}));
        QCOMPARE(notified.count(), 2);
    }

    // The layout hook runs only when one of its inputs changes, the session's cancel button among them.
    void layoutIsInvalidatedOncePerChange_data() {
        QTest::addColumn<SessionWrite>("write");
        QTest::newRow("hands-free hint")
            << SessionWrite([](MenuBarAppState& s) { s.overlayPresenter().handsFreeHint().setShown(true); });
        QTest::newRow("cancel button") << SessionWrite(
            [](MenuBarAppState& s) { s.processingAttempts().setShouldShowCancelButton(true); });
        QTest::newRow("elapsed seconds")
            << SessionWrite([](MenuBarAppState& s) { s.overlayPresenter().setRecordingElapsedSeconds(3); });
    }
    void layoutIsInvalidatedOncePerChange() {
        QFETCH(SessionWrite, write);
        const auto session = Testing::makeSession();
        int invalidations = 0;
        session->overlayPresenter().setOnOverlayLayoutInvalidated([&] { ++invalidations; });
        write(*session);
        write(*session);
        QCOMPARE(invalidations, 1);
    }

    // A changed error text re-measures the prompt only while the error prompt is shown.
    void errorTextInvalidatesAVisibleErrorPrompt() {
        const auto session = Testing::makeSession();
        OverlayPresenter& presenter = session->overlayPresenter();
        int invalidations = 0;
        presenter.setOnOverlayLayoutInvalidated([&] { ++invalidations; });
        session->setErrorMessage(QStringLiteral("Hidden"));
        QCOMPARE(invalidations, 0);
        presenter.setPopup(PopupContent{PopupContent::Error{QStringLiteral("Shown")}});
        session->setErrorMessage(QStringLiteral("Shown"));
        session->setErrorMessage(QStringLiteral("Shown"));
        presenter.setErrorPopupAction(ErrorPopupActionKind::dismiss);
        QCOMPARE(invalidations, 2);
    }
};

ORVO_TEST_MAIN(tst_OverlayPresenter)
#include "tst_OverlayPresenter.moc"
