#include "OverlaySessionDouble.h"

#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Views/OverlayAnimation.h>
#include <Views/RecordingOverlayTransitionPolicy.h>
#include <Views/RecordingOverlayViewModel.h>
#include <cmath>

using namespace OrvoKeyboardHelper;
using Curve = OverlayAnimation::Curve;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayAnimation)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayGeometryState)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayAnimation::Curve)

namespace {

OverlayGeometryState state(ContainerPhase container, bool hint = false, bool time = false) {
    return {container, hint, time};
}

} // namespace

// How each change of the overlay's pill moves: which changes jump, which run with the spring together,
// what reduced motion changes, and how a popup coming or going moves; then the curves themselves and the
// view model that measures each change against what it drew before.
class tst_OverlayTransitionPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometryAnimations_data() {
        QTest::addColumn<OverlayGeometryState>("previous");
        QTest::addColumn<OverlayGeometryState>("current");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("coordinated");
        QTest::addColumn<bool>("jumps");
        QTest::addColumn<Curve>("geometry");
        QTest::addColumn<Curve>("content");
        QTest::addColumn<Curve>("controls");
        using P = ContainerPhase;
        const struct {
            const char* name;
            OverlayGeometryState previous;
            OverlayGeometryState current;
            bool reduceMotion;
            bool coordinated;
            bool jumps;
            Curve geometry;
            Curve content;
            Curve controls;
        } rows[] = {
            {"starting to hands-free runs width, content and controls with the spring", state(P::starting),
             state(P::recordingHandsFree), false, true, false, Curve::spring, Curve::spring, Curve::spring},
            {"starting to hands-free with reduced motion: the width jumps, the content fades over 0.12 s",
             state(P::starting), state(P::recordingHandsFree), true, true, false, Curve::none, Curve::easeOut,
             Curve::none},
            {"hands-free to transcribing is coordinated", state(P::recordingHandsFree),
             state(P::transcribing), false, true, false, Curve::spring, Curve::spring, Curve::spring},
            {"hands-free dictating to transcribing is coordinated", state(P::recordingHandsFreeDictating),
             state(P::transcribing), false, true, false, Curve::spring, Curve::spring, Curve::spring},
            {"push-to-talk to transcribing is coordinated", state(P::recording), state(P::transcribing),
             false, true, false, Curve::spring, Curve::spring, Curve::spring},
            {"dictating push-to-talk to transcribing is coordinated", state(P::recordingDictating),
             state(P::transcribing), false, true, false, Curve::spring, Curve::spring, Curve::spring},
            {"push-to-talk to refining is not coordinated", state(P::recording), state(P::refining), false,
             false, false, Curve::geometryTimingCurve, Curve::none, Curve::easeInOut},
            {"push-to-talk with the hint to transcribing leaves a two-row layout and jumps",
             state(P::recording, true), state(P::transcribing, true), false, true, true, Curve::none,
             Curve::none, Curve::none},
            {"translation to transcribing leaves a two-row layout and jumps", state(P::recordingTranslation),
             state(P::transcribing), false, false, true, Curve::none, Curve::none, Curve::none},
            {"selection editing to transcribing jumps", state(P::editingSelection), state(P::transcribing),
             false, false, true, Curve::none, Curve::none, Curve::none},
            {"the hint appearing while recording enters a two-row layout and jumps", state(P::recording),
             state(P::recording, true), false, false, true, Curve::none, Curve::none, Curve::none},
            {"recording to dictating widens with the 0.2 s timing curve", state(P::recording),
             state(P::recordingDictating), false, false, false, Curve::geometryTimingCurve, Curve::none,
             Curve::easeInOut},
            {"recording to dictating with reduced motion keeps the timing curve", state(P::recording),
             state(P::recordingDictating), true, false, false, Curve::geometryTimingCurve, Curve::none,
             Curve::easeInOut},
            {"dictating with the hint stays two-row and jumps", state(P::recording, true),
             state(P::recordingDictating, true), false, false, true, Curve::none, Curve::none, Curve::none},
            {"the time display appearing in hands-free is coordinated", state(P::recordingHandsFree),
             state(P::recordingHandsFree, false, true), false, true, false, Curve::spring, Curve::spring,
             Curve::spring},
            {"the time display appearing while dictating hands-free is coordinated",
             state(P::recordingHandsFree), state(P::recordingHandsFreeDictating, false, true), false, true,
             false, Curve::spring, Curve::spring, Curve::spring},
            {"the time display appearing with reduced motion jumps and collapses in at once",
             state(P::recordingHandsFree), state(P::recordingHandsFree, false, true), true, true, false,
             Curve::none, Curve::easeOut, Curve::none},
            {"the time display leaving hands-free jumps", state(P::recordingHandsFree, false, true),
             state(P::recordingHandsFree), false, false, true, Curve::none, Curve::none, Curve::none},
            {"the time display leaving as dictating starts jumps", state(P::recordingHandsFree, false, true),
             state(P::recordingHandsFreeDictating), false, false, true, Curve::none, Curve::none,
             Curve::none},
            {"the time display in translation is not one of the coordinated changes",
             state(P::recordingTranslation), state(P::recordingTranslation, false, true), false, false, true,
             Curve::none, Curve::none, Curve::none},
            {"the finish button leaving as dictating starts collapses over 0.2 s",
             state(P::recordingHandsFree), state(P::recordingHandsFreeDictating), false, false, false,
             Curve::geometryTimingCurve, Curve::none, Curve::easeInOut},
            {"transcribing to refining keeps its identity and moves with the timing curve",
             state(P::transcribing), state(P::refining), false, false, false, Curve::geometryTimingCurve,
             Curve::none, Curve::easeInOut},
            {"hidden to starting grows with the timing curve", state(P::hidden), state(P::starting), false,
             false, false, Curve::geometryTimingCurve, Curve::none, Curve::easeInOut},
            {"hidden to starting with reduced motion keeps the timing curve", state(P::hidden),
             state(P::starting), true, false, false, Curve::geometryTimingCurve, Curve::none,
             Curve::easeInOut},
            {"a redraw that changes nothing of the geometry", state(P::recordingHandsFree, false, true),
             state(P::recordingHandsFree, false, true), false, false, false, Curve::geometryTimingCurve,
             Curve::none, Curve::easeInOut},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.previous << row.current << row.reduceMotion << row.coordinated
                                    << row.jumps << row.geometry << row.content << row.controls;
    }
    void geometryAnimations() {
        QFETCH(OverlayGeometryState, previous);
        QFETCH(OverlayGeometryState, current);
        QFETCH(bool, reduceMotion);
        const OverlayGeometryAnimations animations =
            RecordingOverlayTransitionPolicy::geometryAnimations(previous, current, reduceMotion);
        QTEST(animations.coordinatesCurrentTransition, "coordinated");
        QTEST(animations.suppressContainerGeometryAnimation, "jumps");
        QTEST(animations.containerGeometry.curve, "geometry");
        QTEST(animations.contentIdentity.curve, "content");
        QTEST(animations.controlCollapse.curve, "controls");
    }

    void twoRowLayouts_data() {
        QTest::addColumn<ContainerPhase>("container");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("twoRows");
        QTest::newRow("push-to-talk with the hint") << ContainerPhase::recording << true << true;
        QTest::newRow("push-to-talk without it") << ContainerPhase::recording << false << false;
        QTest::newRow("dictating with the hint") << ContainerPhase::recordingDictating << true << true;
        QTest::newRow("translation") << ContainerPhase::recordingTranslation << false << true;
        QTest::newRow("selection editing") << ContainerPhase::editingSelection << false << true;
        QTest::newRow("hands-free, even with the hint")
            << ContainerPhase::recordingHandsFree << true << false;
        QTest::newRow("processing") << ContainerPhase::transcribing << true << false;
    }
    void twoRowLayouts() {
        QFETCH(ContainerPhase, container);
        QFETCH(bool, hint);
        QTEST(RecordingOverlayTransitionPolicy::usesTwoRowLayout(container, hint), "twoRows");
    }

    void popupChanges_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("hasPopup");
        QTest::addColumn<OverlayGeometryState>("previous");
        QTest::addColumn<OverlayGeometryState>("current");
        QTest::addColumn<Curve>("curve");
        using P = ContainerPhase;
        QTest::newRow("a card closing to nothing fades with the ease-out")
            << true << false << state(P::hidden) << state(P::hidden) << Curve::easeOut;
        QTest::newRow("a card coming over the pill")
            << true << true << state(P::transcribing) << state(P::hidden) << Curve::easeOut;
        QTest::newRow("a card giving way to a two-row recording jumps")
            << true << false << state(P::hidden) << state(P::recordingTranslation) << Curve::none;
        QTest::newRow("a card over a two-row recording still fades in")
            << true << true << state(P::recordingTranslation) << state(P::recordingTranslation)
            << Curve::easeOut;
        QTest::newRow("no popup change")
            << false << true << state(P::hidden) << state(P::hidden) << Curve::none;
    }
    void popupChanges() {
        QFETCH(bool, changed);
        QFETCH(bool, hasPopup);
        QFETCH(OverlayGeometryState, previous);
        QFETCH(OverlayGeometryState, current);
        const OverlayAnimation animation = RecordingOverlayTransitionPolicy::popupChangeAnimation(
            changed, hasPopup,
            RecordingOverlayTransitionPolicy::geometryAnimations(previous, current, false));
        QTEST(animation.curve, "curve");
        QCOMPARE(animation.durationMilliseconds(), animation.animates() ? 200 : 0);
    }

    // The spring starts from rest, never overshoots (critically damped), is 82 % of the way after 0.13 s
    // and arrives after 0.38 s; the timing curves run over their time and end where they should.
    void curves_data() {
        QTest::addColumn<OverlayAnimation>("animation");
        QTest::addColumn<int>("duration");
        QTest::addColumn<double>("atHalfTime");
        QTest::newRow("the spring") << OverlayAnimation::spring() << 382
                                    << 1 - (1 + M_PI * 0.382 / 0.26) * std::exp(-M_PI * 0.382 / 0.26);
        QTest::newRow("the pill's timing curve") << OverlayAnimation::geometryTimingCurve() << 200 << 0.8601;
        QTest::newRow("ease-out") << OverlayAnimation::easeOut(0.12) << 120 << 0.6846;
        QTest::newRow("ease-in") << OverlayAnimation::easeIn(0.2) << 200 << 0.3154;
        QTest::newRow("ease-in-out") << OverlayAnimation::easeInOut(0.2) << 200 << 0.5;
    }
    void curves() {
        QFETCH(OverlayAnimation, animation);
        QFETCH(int, duration);
        QFETCH(double, atHalfTime);
        QVERIFY(animation.animates());
        QCOMPARE(animation.durationMilliseconds(), duration);
        const QEasingCurve curve = animation.easingCurve();
        QCOMPARE(curve.valueForProgress(0), 0.0);
        QVERIFY(qAbs(curve.valueForProgress(1) - 1) < 1e-9);
        QVERIFY2(qAbs(curve.valueForProgress(0.5) - atHalfTime) < 0.01,
                 qPrintable(QString::number(curve.valueForProgress(0.5))));
        double before = 0;
        for (int step = 1; step <= 100; ++step) {
            const double value = curve.valueForProgress(step / 100.0);
            QVERIFY(value >= before - 1e-9);
            QVERIFY(value <= 1 + 1e-9);
            before = value;
        }
        QCOMPARE(animation.toVariantMap().value(QStringLiteral("duration")).toInt(), duration);
    }

    void theSpringAtItsResponse() {
        const QEasingCurve spring = OverlayAnimation::spring().easingCurve();
        const double seconds = 0.13;
        const double wt = 2 * M_PI / 0.26 * seconds;
        QVERIFY(qAbs(spring.valueForProgress(seconds / 0.382) - (1 - (1 + wt) * std::exp(-wt))) < 0.005);
        QVERIFY(!OverlayAnimation::none().animates());
        QCOMPARE(OverlayAnimation::none().durationMilliseconds(), 0);
    }

    // The view model measures each change against what it drew before: the change from starting to
    // hands-free runs with the spring, announced before the change itself, and the next redraw of the
    // same pill (a new audio level) is no coordinated change any more.
    void theViewModelMeasuresAgainstWhatItDrew() {
        OverlaySessionDouble session;
        OverlayPresentation presentation;
        presentation.container = ContainerPhase::starting;
        session.setOverlay(presentation);
        RecordingOverlayViewModel model(&session);
        QCOMPARE(model.geometryState(), state(ContainerPhase::starting));

        QList<QString> order;
        connect(&model, &RecordingOverlayViewModel::animationsChanged, this, [&] {
            order << QStringLiteral("animations:") +
                         model.geometryAnimation().value(QStringLiteral("duration")).toString();
        });
        connect(&model, &RecordingOverlayViewModel::changed, this,
                [&] { order << QStringLiteral("changed:") + model.contentIdentity(); });
        presentation.container = ContainerPhase::recordingHandsFree;
        session.setOverlay(presentation);
        QCOMPARE(order, (QList<QString>{"animations:382", "changed:handsFree"}));
        QCOMPARE(model.geometryAnimations().containerGeometry, OverlayAnimation::spring());
        QCOMPARE(model.contentAnimation().value(QStringLiteral("animates")).toBool(), true);

        order.clear();
        session.invalidateLayout();
        QCOMPARE(order, (QList<QString>{"animations:200", "changed:handsFree"}));
        QCOMPARE(model.geometryAnimations().containerGeometry, OverlayAnimation::geometryTimingCurve());
        QVERIFY(!model.geometryAnimations().contentIdentity.animates());

        // A popup coming and going, and the session's change without animation.
        order.clear();
        presentation.popup = PopupContent::error(QStringLiteral("failed"));
        session.setOverlay(presentation);
        QCOMPARE(model.popupChangeAnimation(), OverlayAnimation::easeOut(0.2));
        session.invalidateLayout();
        QVERIFY(!model.popupChangeAnimation().animates());
        model.setReduceMotion(true);
        presentation.popup.reset();
        presentation.container = ContainerPhase::transcribing;
        session.setOverlay(presentation);
        QCOMPARE(model.popupChangeAnimation(), OverlayAnimation::easeOut(0.2));
        QVERIFY(!model.geometryAnimations().containerGeometry.animates());
        QCOMPARE(model.geometryAnimations().contentIdentity, OverlayAnimation::easeOut(0.12));
    }
};

ORVO_TEST_MAIN(tst_OverlayTransitionPolicy)
#include "tst_OverlayTransitionPolicy.moc"
