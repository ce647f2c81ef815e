#include <CommonUI/ToastPresenter.h>
#include <TestSupport/TestMain.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <map>

using CommonUI::ToastPresenter;
using namespace std::chrono_literals;

namespace {

// A clock the test moves: scheduled actions run when it passes their time, in time order.
class ManualSchedule {
public:
    ToastPresenter::Schedule schedule() {
        return [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
            m_pending.emplace(m_now + delay, Pending{QPointer<QObject>(context), std::move(action)});
        };
    }
    void advanceTo(std::chrono::milliseconds time) {
        while (!m_pending.empty() && m_pending.begin()->first <= time) {
            auto next = m_pending.extract(m_pending.begin());
            m_now = next.key();
            if (next.mapped().context)
                next.mapped().action();
        }
        m_now = time;
    }
    std::size_t pending() const { return m_pending.size(); }

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::chrono::milliseconds m_now{0};
    std::multimap<std::chrono::milliseconds, Pending> m_pending;
};

// A step of a toast's life: at `time`, the page sets the flag to `presented` or changes the message.
struct Step {
    int time;
    QString action;
};

// The times at which the flag changed, with the value it took.
using Changes = QList<std::pair<int, bool>>;

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

// The toast's showing and dismissal on a clock of the test's.
class tst_ToastPresenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lifeOfAToast_data() {
        QTest::addColumn<double>("duration");
        // Steps in time order (ms): "show", "hide" or "message".
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<int>("end");

        QTest::addRow("a toast shows and leaves after its duration")
            << 2.0 << QList<Step>{{0, "show"}} << Changes{{0, true}, {2000, false}} << 5000;
        QTest::addRow("showing while shown adds no second dismissal")
            << 2.0 << QList<Step>{{0, "show"}, {500, "show"}} << Changes{{0, true}, {2000, false}} << 5000;
        QTest::addRow("a new message while showing keeps the running time")
            << 2.0 << QList<Step>{{0, "show"}, {1500, "message"}} << Changes{{0, true}, {2000, false}}
            << 5000;
        QTest::addRow("hidden and shown again, it ends at the first dismissal")
            << 2.0 << QList<Step>{{0, "show"}, {1000, "hide"}, {1500, "show"}}
            << Changes{{0, true}, {1000, false}, {1500, true}, {2000, false}} << 5000;
        QTest::addRow("the second showing's own dismissal finds it hidden")
            << 2.0 << QList<Step>{{0, "show"}, {1000, "hide"}, {1500, "show"}, {2500, "show"}}
            << Changes{{0, true}, {1000, false}, {1500, true}, {2000, false}, {2500, true}, {3500, false}}
            << 6000;
        QTest::addRow("hidden early, the pending dismissal changes nothing")
            << 2.0 << QList<Step>{{0, "show"}, {300, "hide"}} << Changes{{0, true}, {300, false}} << 5000;
        QTest::addRow("a duration of 0 ends on the next turn")
            << 0.0 << QList<Step>{{0, "show"}} << Changes{{0, true}, {0, false}} << 1;
        QTest::addRow("a negative duration ends on the next turn")
            << -3.0 << QList<Step>{{0, "show"}} << Changes{{0, true}, {0, false}} << 1;
    }
    void lifeOfAToast() {
        QFETCH(double, duration);
        QFETCH(QList<Step>, steps);
        QFETCH(Changes, changes);
        QFETCH(int, end);
        ManualSchedule clock;
        ToastPresenter toast(clock.schedule());
        toast.setDuration(duration);
        toast.setMessage(QStringLiteral("Saved"));
        Changes seen;
        int now = 0;
        connect(&toast, &ToastPresenter::presentedChanged, this, [&] {
            seen.append({now, toast.isPresented()});
        });
        for (const Step& step : steps) {
            // The clock's own actions before the step; they report the time they were due at.
            for (; now < step.time; ++now)
                clock.advanceTo(std::chrono::milliseconds(now));
            clock.advanceTo(std::chrono::milliseconds(now));
            if (step.action == QLatin1String("show"))
                toast.setPresented(true);
            else if (step.action == QLatin1String("hide"))
                toast.setPresented(false);
            else
                toast.setMessage(QStringLiteral("Saved again"));
        }
        for (; now <= end; ++now)
            clock.advanceTo(std::chrono::milliseconds(now));
        QCOMPARE(seen, changes);
        QVERIFY(!toast.isPresented());
    }

    // A dismissal due after its toast is gone does nothing.
    void aDismissalOutlivesItsToastHarmlessly() {
        ManualSchedule clock;
        auto toast = std::make_unique<ToastPresenter>(clock.schedule());
        toast->setPresented(true);
        QCOMPARE(clock.pending(), std::size_t(1));
        toast.reset();
        clock.advanceTo(10s);
        QCOMPARE(clock.pending(), std::size_t(0));
    }

    // Without a schedule of its own a toast waits on the event loop.
    void theEventLoopEndsAToast() {
        ToastPresenter toast;
        toast.setDuration(0.05);
        QSignalSpy changed(&toast, &ToastPresenter::presentedChanged);
        toast.setPresented(true);
        QVERIFY(changed.wait());
        QVERIFY(!toast.isPresented());
    }
};

ORVO_TEST_MAIN(tst_ToastPresenter)
#include "tst_ToastPresenter.moc"
