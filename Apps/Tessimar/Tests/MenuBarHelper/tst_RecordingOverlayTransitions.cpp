#include "OverlaySessionDouble.h"

#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/XTestInput.h>

#include <QAnimationDriver>
#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <Views/RecordingOverlayViewModel.h>
#include <Views/RecordingOverlayWindow.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cmath>

using namespace OrvoKeyboardHelper;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

// Qt's animations on a clock of the test's own: each step moves every running animation (and every frame
// animation) on by the given time, so a transition is looked at frame by frame whatever the machine's load.
// The clock counts from each start, as Qt's animation timer reads a driver's time.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    void step(int milliseconds) {
        m_elapsed += milliseconds;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

protected:
    void start() override {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

constexpr int frameInterval = 20;

OverlayPresentation phase(ContainerPhase container) {
    OverlayPresentation presentation;
    presentation.container = container;
    return presentation;
}

OverlayPresentation withPopup(ContainerPhase container, PopupContent popup) {
    OverlayPresentation presentation = phase(container);
    presentation.popup = std::move(popup);
    return presentation;
}

PopupContent hint() {
    return PopupContent{TessimarCore::HintContent{
        TessimarCore::HintType::onboardingReady, QStringLiteral("Hold Right Ctrl to talk"),
        QStringLiteral("Release it to insert the words"), std::nullopt}};
}

// The frames of one transition in reading order, at most sixteen of them evenly chosen, four to a row,
// over a light desktop and again over a dark one, twice the size: written as "overlay-<name>.png" to
// ORVO_SCREENSHOTS_DIR when it is set.
class FrameSheet {
public:
    explicit FrameSheet(QString name)
        : m_name(std::move(name)) {}
    FrameSheet(const FrameSheet&) = delete;
    FrameSheet& operator=(const FrameSheet&) = delete;
    ~FrameSheet() { write(); }

    static bool wanted() { return !qEnvironmentVariable("ORVO_SCREENSHOTS_DIR").isEmpty(); }
    void add(const QImage& frame, int milliseconds) {
        if (wanted())
            m_frames.append({frame, milliseconds});
    }

private:
    QList<std::pair<QImage, int>> chosen() const {
        const qsizetype count = m_frames.size();
        if (count <= 16)
            return m_frames;
        QList<std::pair<QImage, int>> some;
        for (int index = 0; index < 16; ++index)
            some.append(m_frames[index * (count - 1) / 15]);
        return some;
    }
    void write() const {
        const QList<std::pair<QImage, int>> frames = chosen();
        if (frames.isEmpty())
            return;
        QSize cell(0, 0);
        for (const auto& [frame, at] : frames)
            cell = cell.expandedTo(frame.size());
        cell += QSize(16, 28);
        const int columns = int(std::min<qsizetype>(4, frames.size()));
        const int rows = int((frames.size() + columns - 1) / columns);
        const int scale = 2;
        QImage sheet(QSize(cell.width() * columns, cell.height() * rows * 2) * scale,
                     QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&sheet);
        painter.scale(scale, scale);
        for (int theme = 0; theme < 2; ++theme) {
            const QColor desktop = theme == 0 ? QColor(0xec, 0xec, 0xef) : QColor(0x1f, 0x20, 0x23);
            painter.fillRect(
                QRect(0, theme * rows * cell.height(), cell.width() * columns, rows * cell.height()),
                desktop);
            for (int index = 0; index < frames.size(); ++index) {
                const auto& [frame, at] = frames[index];
                const QPoint corner((index % columns) * cell.width(),
                                    (theme * rows + index / columns) * cell.height());
                painter.setPen(theme == 0 ? Qt::black : Qt::white);
                painter.drawText(QRect(corner + QPoint(4, 2), QSize(cell.width() - 8, 14)), Qt::AlignLeft,
                                 QStringLiteral("%1 ms").arg(at));
                // Bottom-centred, as the panel stands on the screen.
                painter.drawImage(
                    corner + QPoint((cell.width() - frame.width()) / 2, cell.height() - 6 - frame.height()),
                    frame);
            }
        }
        painter.end();
        const QDir folder(qEnvironmentVariable("ORVO_SCREENSHOTS_DIR"));
        QDir().mkpath(folder.path());
        sheet.save(folder.filePath(QStringLiteral("overlay-%1.png").arg(m_name)));
    }

    QString m_name;
    QList<std::pair<QImage, int>> m_frames;
};

} // namespace

// The overlay's transitions drawn frame by frame on a clock of the test's own, in the real panel on a
// display of its own: the pill's width and starting scale, the cross-fade of its content, the hands-free
// controls and the processing cancel button collapsing in and out, the starting light's sweep, the
// processing words' highlight band, the popups coming and going (with the panel that keeps its size and
// stays on screen until a card has left) and the alert buttons' hover. With ORVO_SCREENSHOTS_DIR set, each
// transition's frames are written as one sheet.
class tst_RecordingOverlayTransitions : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontApplication> presses;
    std::unique_ptr<TestSupport::XTestInput> user;
    std::unique_ptr<OverlaySessionDouble> session;
    std::unique_ptr<RecordingOverlayWindow> overlay;
    SteppedAnimationDriver* clock = nullptr;
    int now = 0;

    QQuickView* panel() const { return overlay->panel(); }
    QQuickItem* view() const { return panel()->rootObject(); }
    QQuickItem* item(const QString& name) const { return TestSupport::findItem(view(), name); }
    bool settling() const { return view()->property("settling").toBool(); }
    // The middle of a panel of `size` on the screen.
    static QPoint overPanel(QSize size) {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        return {available.center().x(), available.bottom() - 8 - size.height() / 2};
    }

    // Moves the clock on by one frame and lets the panel take up what changed.
    void step(int milliseconds = frameInterval) {
        clock->step(milliseconds);
        now += milliseconds;
        QCoreApplication::processEvents();
    }
    // What the panel shows now, once the window has taken the size it was given (the X server answers a
    // resize later; the animations wait on the test's clock meanwhile).
    QImage frame() {
        QCoreApplication::processEvents();
        const bool sized = QTest::qWaitFor(
            [&] {
                const QSize layout = overlay->layout().panelSize.toSize();
                return panel()->width() >= layout.width() && panel()->height() >= layout.height() &&
                       view()->size() == panel()->size();
            },
            5000);
        Q_UNUSED(sized)
        return panel()->grabWindow();
    }
    // Steps until nothing moves any more, at most for two seconds of the test's clock.
    bool settle() {
        for (int steps = 0; steps < 100; ++steps) {
            if (!settling())
                return true;
            step();
        }
        return !settling();
    }
    void present(const OverlayPresentation& presentation) {
        session->setOverlay(presentation);
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel(), 20000));
        QVERIFY(settle());
        QTRY_COMPARE(panel()->size(), overlay->layout().panelSize.toSize());
    }
    // Shows `to` and records `property` of the item named `name` (or the pill's scale) every frame for
    // `milliseconds`, starting with the first frame after the change.
    QList<double> follow(const OverlayPresentation& to, const QString& name, const char* property,
                         int milliseconds, FrameSheet& sheet) {
        sheet.add(frame(), 0);
        session->setOverlay(to);
        QList<double> values;
        const auto read = [&] {
            QQuickItem* found = item(name);
            if (!found)
                return std::nan("");
            return found->property(property).toDouble();
        };
        for (int at = frameInterval; at <= milliseconds; at += frameInterval) {
            step();
            values.append(read());
            sheet.add(frame(), at);
        }
        return values;
    }
    // The value at `milliseconds` of a list recorded every frame from the first frame on.
    static double at(const QList<double>& values, int milliseconds) {
        return values.value(milliseconds / frameInterval - 1, std::nan(""));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(programDisplay->isRunning(), "the private X display did not start");
        presses = std::make_unique<FrontApplication>(programDisplay->name().toLocal8Bit());
        user = std::make_unique<TestSupport::XTestInput>(programDisplay->name());
        session = std::make_unique<OverlaySessionDouble>();
        overlay =
            std::make_unique<RecordingOverlayWindow>(session.get(), *presses, X11OverlayPanel::shared());
        session->setOverlay(phase(ContainerPhase::hidden));
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel(), 20000));
        clock = new SteppedAnimationDriver;
        clock->install();
    }

    void cleanupTestCase() {
        overlay.reset();
        delete clock;
    }

    void init() {
        user->movePointer(QPoint(5, 5));
        session->recording = false;
        session->elapsed = 0;
        session->hint = false;
        session->processingCancel = false;
        session->indicator.reset();
        session->changesAnimate = true;
        overlay->viewModel()->setReduceMotion(false);
    }

    // The pill's width, and the starting pill's scale, as each change moves them: the coordinated changes
    // with the spring (which arrives after 0.38 s), the others with the 0.2 s timing curve, and the
    // changes in and out of a two-row layout or the time display leaving hands-free at once.
    void pillGeometry_data() {
        QTest::addColumn<OverlayPresentation>("from");
        QTest::addColumn<OverlayPresentation>("to");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("processingCancel");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<QString>("property");
        QTest::addColumn<double>("fromValue");
        QTest::addColumn<double>("toValue");
        QTest::addColumn<int>("duration");
        using P = ContainerPhase;
        QTest::newRow("starting to hands-free widens with the spring")
            << phase(P::starting) << phase(P::recordingHandsFree) << false << false << false << "width"
            << 70.0 << 92.0 << 382;
        QTest::newRow("starting to hands-free grows from the starting scale with the spring")
            << phase(P::starting) << phase(P::recordingHandsFree) << false << false << false << "xScale"
            << 0.886 << 1.0 << 382;
        QTest::newRow("starting to hands-free with reduced motion jumps")
            << phase(P::starting) << phase(P::recordingHandsFree) << false << false << true << "width" << 70.0
            << 92.0 << 0;
        QTest::newRow("the hover pill starting shrinks to the starting scale with the timing curve")
            << phase(P::hover) << phase(P::starting) << false << false << false << "xScale" << 1.0 << 0.886
            << 200;
        QTest::newRow("push-to-talk to dictating widens with the 0.2 s timing curve")
            << phase(P::recording) << phase(P::recordingDictating) << false << false << false << "width"
            << 70.0 << 82.0 << 200;
        QTest::newRow("reduced motion keeps the timing curve outside the coordinated changes")
            << phase(P::recording) << phase(P::recordingDictating) << false << false << true << "width"
            << 70.0 << 82.0 << 200;
        QTest::newRow("hands-free to transcribing with its cancel button widens with the spring")
            << phase(P::recordingHandsFree) << phase(P::transcribing) << false << true << false << "width"
            << 92.0 << 120.0 << 382;
        QTest::newRow("push-to-talk with the hint to transcribing jumps")
            << phase(P::recording) << phase(P::transcribing) << true << false << false << "width" << 70.0
            << 92.0 << 0;
    }
    void pillGeometry() {
        QFETCH(OverlayPresentation, from);
        QFETCH(OverlayPresentation, to);
        QFETCH(bool, hint);
        QFETCH(bool, processingCancel);
        QFETCH(bool, reduceMotion);
        QFETCH(QString, property);
        QFETCH(double, fromValue);
        QFETCH(double, toValue);
        QFETCH(int, duration);
        session->hint = hint;
        session->processingCancel = processingCancel;
        // The hover pill stays while the pointer is over it.
        if (from.container == ContainerPhase::hover)
            user->movePointer(overPanel(QSize(70, 34)));
        present(from);
        overlay->viewModel()->setReduceMotion(reduceMotion);
        FrameSheet sheet(QStringLiteral("pill-") + QTest::currentDataTag());
        const QList<double> values = follow(to, QStringLiteral("pill"), property.toLatin1(), 600, sheet);
        if (duration == 0) {
            QCOMPARE(at(values, frameInterval), toValue);
        } else {
            const double first = at(values, frameInterval);
            const double beforeTheEnd = at(values, duration - 2 * frameInterval);
            QVERIFY2(first != toValue && qAbs(first - fromValue) < qAbs(toValue - fromValue),
                     qPrintable(QString::number(first)));
            QVERIFY2(beforeTheEnd != toValue, qPrintable(QString::number(beforeTheEnd)));
            QVERIFY2(qAbs(beforeTheEnd - toValue) < qAbs(toValue - fromValue) / 4,
                     qPrintable(QString::number(beforeTheEnd)));
            QCOMPARE(at(values, duration + 2 * frameInterval), toValue);
            // Always on its way, never past the end.
            for (int index = 1; index < values.size(); ++index)
                QVERIFY((values[index] - values[index - 1]) * (toValue - fromValue) >= 0);
        }
        QCOMPARE(values.last(), toValue);
        QVERIFY(settle());
    }

    // A change of the content's identity replaces the content: the old one fades out without taking
    // clicks while the new one fades in, as the change's content animation says, and then goes; within
    // one identity nothing fades.
    void contentCrossFade_data() {
        QTest::addColumn<OverlayPresentation>("from");
        QTest::addColumn<OverlayPresentation>("to");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<QString>("leaving");
        QTest::addColumn<QString>("coming");
        QTest::addColumn<int>("duration");
        using P = ContainerPhase;
        QTest::newRow("hands-free to transcribing cross-fades with the spring")
            << phase(P::recordingHandsFree) << phase(P::transcribing) << false << "handsFree"
            << "processing" << 382;
        QTest::newRow("with reduced motion it cross-fades ease-out over 0.12 s")
            << phase(P::recordingHandsFree) << phase(P::transcribing) << true << "handsFree"
            << "processing" << 120;
        QTest::newRow("push-to-talk to refining is not coordinated and swaps at once")
            << phase(P::recording) << phase(P::refining) << false << "pushToTalk"
            << "processing" << 0;
        QTest::newRow("transcribing to refining rebuilds the processing content at once")
            << phase(P::transcribing) << phase(P::refining) << false << "processing"
            << "processing" << 0;
    }
    void contentCrossFade() {
        QFETCH(OverlayPresentation, from);
        QFETCH(OverlayPresentation, to);
        QFETCH(bool, reduceMotion);
        QFETCH(QString, leaving);
        QFETCH(QString, coming);
        QFETCH(int, duration);
        present(from);
        overlay->viewModel()->setReduceMotion(reduceMotion);
        QPointer<QQuickItem> old = item(QStringLiteral("pillContent-") + leaving);
        QVERIFY(old);
        QCOMPARE(old->opacity(), 1.0);
        FrameSheet sheet(QStringLiteral("content-") + QTest::currentDataTag());
        sheet.add(frame(), 0);
        session->setOverlay(to);
        QCoreApplication::processEvents();
        QPointer<QQuickItem> fresh = item(QStringLiteral("pillContent-") + coming);
        QVERIFY(fresh);
        QVERIFY(fresh != old);
        if (duration == 0) {
            QTRY_VERIFY(!old);
            QCOMPARE(fresh->opacity(), 1.0);
            return;
        }
        QVERIFY(!old->isEnabled());
        double oldBefore = 1;
        double freshBefore = 0;
        for (int at = frameInterval; at < duration - frameInterval; at += frameInterval) {
            step();
            sheet.add(frame(), at);
            QVERIFY2(old, qPrintable(QStringLiteral("gone after %1 ms").arg(at)));
            QVERIFY(old->opacity() > 0 && old->opacity() <= oldBefore);
            QVERIFY(fresh->opacity() < 1 && fresh->opacity() >= freshBefore);
            oldBefore = old->opacity();
            freshBefore = fresh->opacity();
        }
        step(3 * frameInterval);
        sheet.add(frame(), duration + 2 * frameInterval);
        QTRY_VERIFY(!old);
        QCOMPARE(fresh->opacity(), 1.0);
        QVERIFY(fresh->isEnabled());
    }

    // The hands-free buttons and the time display collapse in and out as the controls' animation says:
    // the finish button leaves over 0.2 s as dictating starts, the time display comes in with the spring,
    // and it leaves at once.
    void handsFreeControls_data() {
        QTest::addColumn<OverlayPresentation>("from");
        QTest::addColumn<OverlayPresentation>("to");
        QTest::addColumn<qint64>("elapsedBefore");
        QTest::addColumn<qint64>("elapsedAfter");
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("toValue");
        QTest::addColumn<int>("duration");
        using P = ContainerPhase;
        QTest::newRow("the finish button collapses as dictating starts")
            << phase(P::recordingHandsFree) << phase(P::recordingHandsFreeDictating) << qint64(5) << qint64(5)
            << "finishCollapse" << 0.0 << 200;
        QTest::newRow("the finish button comes back when dictating ends")
            << phase(P::recordingHandsFreeDictating) << phase(P::recordingHandsFree) << qint64(5) << qint64(5)
            << "finishCollapse" << 1.0 << 200;
        QTest::newRow("the time display comes in with the spring")
            << phase(P::recordingHandsFree) << phase(P::recordingHandsFree) << qint64(29) << qint64(30)
            << "timeCollapse" << 1.0 << 382;
        QTest::newRow("the time display leaves at once")
            << phase(P::recordingHandsFree) << phase(P::recordingHandsFree) << qint64(538) << qint64(0)
            << "timeCollapse" << 0.0 << 0;
    }
    void handsFreeControls() {
        QFETCH(OverlayPresentation, from);
        QFETCH(OverlayPresentation, to);
        QFETCH(qint64, elapsedBefore);
        QFETCH(qint64, elapsedAfter);
        QFETCH(QString, control);
        QFETCH(double, toValue);
        QFETCH(int, duration);
        session->recording = true;
        session->elapsed = elapsedBefore;
        present(from);
        QVERIFY(item(control));
        QCOMPARE(item(control)->property("progress").toDouble(), 1 - toValue);
        session->elapsed = elapsedAfter;
        if (elapsedAfter == 0)
            session->recording = false;
        FrameSheet sheet(QStringLiteral("controls-") + QTest::currentDataTag());
        const QList<double> values = follow(to, control, "progress", 500, sheet);
        if (duration == 0) {
            QCOMPARE(at(values, frameInterval), toValue);
            QVERIFY(!item(control)->isVisible());
            return;
        }
        QVERIFY(at(values, frameInterval) != toValue);
        QVERIFY(at(values, duration - 2 * frameInterval) != toValue);
        QCOMPARE(at(values, duration + 2 * frameInterval), toValue);
        // Collapsed, the control takes no width.
        if (toValue == 0)
            QCOMPARE(item(control)->width(), 0.0);
    }

    // The processing cancel button comes in over 0.2 s ease-in-out beside the widening pill.
    void processingCancelButton() {
        present(phase(ContainerPhase::transcribing));
        QVERIFY(item(QStringLiteral("processingCancelCollapse")));
        QCOMPARE(item(QStringLiteral("processingCancelCollapse"))->property("progress").toDouble(), 0.0);
        session->processingCancel = true;
        FrameSheet sheet(QStringLiteral("processing-cancel"));
        sheet.add(frame(), 0);
        session->invalidateLayout();
        QList<double> progress;
        for (int at = frameInterval; at <= 300; at += frameInterval) {
            step();
            sheet.add(frame(), at);
            progress.append(
                item(QStringLiteral("processingCancelCollapse"))->property("progress").toDouble());
        }
        QVERIFY(at(progress, 100) > 0.3 && at(progress, 100) < 0.7);
        QCOMPARE(at(progress, 240), 1.0);
        QCOMPARE(item(QStringLiteral("pill"))->width(), 120.0);
    }

    // The starting pill's light runs from 48.5 points left of its centre to 75.5 right of it in 0.5 s,
    // slow at both ends, and starts again from the left.
    void startingLightSweeps() {
        user->movePointer(overPanel(QSize(70, 34)));
        present(phase(ContainerPhase::hover));
        QCOMPARE(session->presentation.container, ContainerPhase::hover);
        FrameSheet sheet(QStringLiteral("starting-light"));
        sheet.add(frame(), 0);
        session->setOverlay(phase(ContainerPhase::starting));
        QCoreApplication::processEvents();
        QQuickItem* glow = item(QStringLiteral("shimmerGlow"));
        QVERIFY(glow);
        QList<double> offsets;
        for (int at = frameInterval; at <= 700; at += frameInterval) {
            step();
            sheet.add(frame(), at);
            offsets.append(glow->property("offset").toDouble());
        }
        QCOMPARE(glow->property("startOffset").toDouble(), -48.5);
        QCOMPARE(glow->property("endOffset").toDouble(), 75.5);
        const double min = *std::min_element(offsets.begin(), offsets.end());
        const double max = *std::max_element(offsets.begin(), offsets.end());
        QVERIFY2(min < -46 && max > 73, qPrintable(QStringLiteral("%1 to %2").arg(min).arg(max)));
        // Slow at the ends: the first frames move less than the middle ones.
        const int top = int(std::max_element(offsets.begin(), offsets.end()) - offsets.begin());
        QVERIFY(top > 5 && top < offsets.size() - 3);
        QVERIFY(offsets[top + 1] < offsets[top]);
        QVERIFY(qAbs(offsets[1] - offsets[0]) < qAbs(offsets[top / 2 + 1] - offsets[top / 2]));
        QVERIFY(glow->isVisible());
    }

    // The processing words: at half opacity before the band comes, and brightest under the band at its
    // leading part once it has (0.8 s in, the band starts at the text's leading edge), the highlight
    // falling off towards the band's edges instead of a flat box.
    void processingWordsShimmer() {
        present(phase(ContainerPhase::hidden));
        FrameSheet sheet(QStringLiteral("processing-shimmer"));
        session->setOverlay(phase(ContainerPhase::transcribing));
        QCoreApplication::processEvents();
        QQuickItem* words = item(QStringLiteral("shimmerText"));
        QVERIFY(words);
        const auto brightness = [&](double fromFraction, double toFraction) {
            const QImage image = frame();
            const QRectF box = words->mapRectToScene(QRectF(0, 0, words->width(), words->height()));
            const double textWidth = words->implicitWidth();
            const double left = box.center().x() - textWidth / 2;
            int brightest = 0;
            for (int x = int(left + fromFraction * textWidth); x < int(left + toFraction * textWidth); ++x)
                for (int y = int(box.top()); y < int(box.bottom()); ++y)
                    brightest = std::max(brightest, qGray(image.pixel(x, y)));
            return brightest;
        };
        step();
        step();
        sheet.add(frame(), 40);
        const int beforeTheBand = brightness(0, 1);
        QVERIFY2(beforeTheBand < 150, qPrintable(QString::number(beforeTheBand)));
        // Up to the frame where the band's leading edge reaches the text's (0.8 s in).
        int at = 40;
        while (words->property("offset").toDouble() < 0 && at < 1000) {
            step();
            at += frameInterval;
            if (at % 100 == 0)
                sheet.add(frame(), at);
        }
        const double offset = words->property("offset").toDouble();
        QVERIFY2(at >= 780 && at <= 820, qPrintable(QString::number(at)));
        const double fraction =
            overlay->viewModel()->shimmerWidthFraction(overlay->viewModel()->processingText());
        const double start = offset * (1 + fraction);
        const int underTheBand = brightness(start + fraction * 0.3, start + fraction * 0.7);
        const int pastTheBand = brightness(start + fraction + 0.15, 1);
        QVERIFY2(underTheBand > 200, qPrintable(QString::number(underTheBand)));
        QVERIFY2(pastTheBand < 150, qPrintable(QString::number(pastTheBand)));
        for (; at <= 1300; at += frameInterval) {
            step();
            if (at % 100 == 0)
                sheet.add(frame(), at);
        }
    }

    // A card fades in over 0.2 s; one that goes fades out while it moves 10 points down over 0.2 s,
    // keeping what it showed and taking no clicks, and the panel keeps its size and stays on screen until
    // then. A recording start that replaces the card without animation takes it away at once.
    void popupsComeAndGo() {
        present(phase(ContainerPhase::hidden));
        FrameSheet coming(QStringLiteral("popup-insertion"));
        coming.add(frame(), 0);
        session->setOverlay(withPopup(ContainerPhase::hidden, hint()));
        QCoreApplication::processEvents();
        QPointer<QQuickItem> card = item(QStringLiteral("popup"));
        QVERIFY(card);
        QList<double> opacities;
        for (int at = frameInterval; at <= 260; at += frameInterval) {
            step();
            coming.add(frame(), at);
            opacities.append(card->opacity());
        }
        QVERIFY(at(opacities, 100) > 0.3 && at(opacities, 100) < 1);
        QCOMPARE(at(opacities, 240), 1.0);
        QTRY_COMPARE(panel()->size(), overlay->layout().panelSize.toSize());
        const QSize cardSize = panel()->size();

        FrameSheet going(QStringLiteral("popup-removal"));
        going.add(frame(), 0);
        session->setOverlay(phase(ContainerPhase::hidden));
        // As the overlay's presenter does when nothing is left to show.
        overlay->hide();
        QCoreApplication::processEvents();
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("leavingPopup"));
        QVERIFY(!card->isEnabled());
        QVERIFY(TestSupport::shownTexts(card).contains(QStringLiteral("Hold Right Ctrl to talk")));
        QList<double> offsets;
        opacities.clear();
        // Qt starts an animation within a frame of its change: the last frames are looked at below.
        for (int at = frameInterval; at <= 140; at += frameInterval) {
            step();
            going.add(frame(), at);
            QVERIFY2(card, qPrintable(QStringLiteral("gone after %1 ms").arg(at)));
            opacities.append(card->opacity());
            offsets.append(card->property("offset").toDouble());
            QCOMPARE(panel()->size(), cardSize);
            QVERIFY(panel()->isVisible());
        }
        QVERIFY(at(opacities, 100) > 0.2 && at(opacities, 100) < 0.9);
        QVERIFY(at(offsets, 100) > 1 && at(offsets, 100) < 9);
        // Ease-in: slow first.
        QVERIFY(at(offsets, 40) < 2);
        for (int at = 160; at <= 240; at += frameInterval) {
            step();
            going.add(frame(), at);
        }
        QTRY_VERIFY(!card);
        QTRY_VERIFY(!panel()->isVisible());
        QCOMPARE(overlay->layout().panelSize, QSizeF(1, 1));

        // Shown again without animation, as a recording start over a card: the card goes at once.
        present(withPopup(ContainerPhase::hidden, PopupContent::error(QStringLiteral("failed"))));
        card = item(QStringLiteral("popup"));
        QVERIFY(card);
        session->changesAnimate = false;
        session->setOverlay(phase(ContainerPhase::starting));
        QCoreApplication::processEvents();
        QTRY_VERIFY(!card);
        QVERIFY(!item(QStringLiteral("leavingPopup")));
    }

    // One card giving way to another of another kind: the old one leaves as the new one comes.
    void oneCardReplacesAnother() {
        present(withPopup(ContainerPhase::hidden, PopupContent::error(QStringLiteral("failed"))));
        QPointer<QQuickItem> error = item(QStringLiteral("popup"));
        FrameSheet sheet(QStringLiteral("popup-replaced"));
        sheet.add(frame(), 0);
        session->setOverlay(withPopup(ContainerPhase::hidden, hint()));
        QCoreApplication::processEvents();
        QPointer<QQuickItem> shown = item(QStringLiteral("popup"));
        QVERIFY(shown && shown != error);
        for (int at = frameInterval; at <= 100; at += frameInterval) {
            step();
            sheet.add(frame(), at);
        }
        QVERIFY(error && error->opacity() < 1 && shown->opacity() > 0);
        QVERIFY(settle());
        sheet.add(frame(), now);
        QTRY_VERIFY(!error);
        QCOMPARE(shown->opacity(), 1.0);
    }

    // An alert button's hover moves ease-in-out over 0.2 s: the primary one's background brightens, the
    // secondary one's text; the secondary one never shows a background.
    void alertButtonsHover() {
        const TessimarCore::AlertContent alert(
            TessimarCore::AlertType::noNetwork, QStringLiteral("common.dismiss"), std::nullopt,
            {{QStringLiteral("retry"), QStringLiteral("error.popup.retry"),
              TessimarCore::AlertButton::Style::primary, TessimarCore::AlertAction::dismiss},
             {QStringLiteral("later"), QStringLiteral("common.later"),
              TessimarCore::AlertButton::Style::secondary, TessimarCore::AlertAction::dismiss}},
            {});
        present(withPopup(ContainerPhase::hidden, PopupContent{alert}));
        const QList<QQuickItem*> buttons = TestSupport::findItems(view(), QStringLiteral("alertButton"));
        QCOMPARE(buttons.size(), 2);
        FrameSheet sheet(QStringLiteral("alert-hover"));
        for (QQuickItem* button : buttons) {
            const bool primary = button->property("primary").toBool();
            QQuickItem* label = button->childItems().constFirst();
            const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            sheet.add(frame(), 0);
            user->movePointer(panel()->position() + centre.toPoint());
            QTRY_VERIFY(button->property("isHovering").toBool());
            QList<double> values;
            for (int at = frameInterval; at <= 260; at += frameInterval) {
                step();
                sheet.add(frame(), at);
                values.append(primary ? button->property("color").value<QColor>().alphaF()
                                      : label->opacity());
            }
            const double from = primary ? 0.12 : 0.6;
            const double to = primary ? 0.16 : 1.0;
            QVERIFY2(at(values, 100) > from + 0.2 * (to - from) && at(values, 100) < to - 0.2 * (to - from),
                     qPrintable(QString::number(at(values, 100))));
            QVERIFY(qAbs(at(values, 240) - to) < 0.005);
            if (!primary)
                QCOMPARE(button->property("color").value<QColor>().alpha(), 0);
            user->movePointer(QPoint(5, 5));
            QTRY_VERIFY(!button->property("isHovering").toBool());
            QVERIFY(settle());
            step(300);
        }
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_RecordingOverlayTransitions>(argc, argv, programDisplay);
}

#include "tst_RecordingOverlayTransitions.moc"
