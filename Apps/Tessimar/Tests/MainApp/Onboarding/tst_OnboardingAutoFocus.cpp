#include "../ManualTimeouts.h"

#include <TestSupport/PrivateDisplayTestMain.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Onboarding/OnboardingAutoFocus.h>

using namespace std::chrono_literals;
using OrvoKeyboard::OnboardingAutoFocus;
using Delays = QList<std::chrono::milliseconds>;

namespace {

// A practice screen's pieces in a window: a text area of each kind, and a place with none.
const QByteArray screen = R"(
import QtQuick
Item {
    width: 400
    height: 300
    Column {
        objectName: "fields"
        TextInput { objectName: "field"; width: 300; height: 30; text: "typed" }
        Item {
            objectName: "panel"
            width: 300
            height: 100
            Rectangle { objectName: "background"; width: 300; height: 100 }
            TextEdit { objectName: "editor"; width: 300; height: 60; text: "The sample text" }
        }
        TextEdit { objectName: "readOnly"; readOnly: true; width: 300; height: 30; text: "shown only" }
    }
    Item {
        objectName: "empty"
        Rectangle { objectName: "nothingEditable"; width: 10; height: 10 }
    }
}
)";

} // namespace

// Giving a practice field the keyboard focus on its own, on a display of the test's own, with the waits
// between attempts in the test's hand.
class tst_OnboardingAutoFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> view;
    ManualTimeouts waits;

    QQuickItem* item(const QString& name) const { return view->rootObject()->findChild<QQuickItem*>(name); }
    std::unique_ptr<OnboardingAutoFocus> focusFor(QQuickItem* target, bool selectAll) {
        auto focus = std::make_unique<OnboardingAutoFocus>(
            [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
                return waits.sleep(duration, token);
            });
        focus->setItem(target);
        focus->setSelectAllOnFocus(selectAll);
        return focus;
    }
    // Runs the pending waits one after another until the request ends; the outcome of each attempt.
    QList<bool> runAttempts(OnboardingAutoFocus& focus, const std::function<void(int)>& beforeWait = {}) {
        QList<bool> outcomes;
        connect(&focus, &OnboardingAutoFocus::attempted, this,
                [&](bool succeeded) { outcomes.append(succeeded); });
        focus.requestFocus();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (!QTest::qWaitFor([&] { return outcomes.size() == attempt; }))
                break;
            if (outcomes.last() || attempt == 3)
                break;
            if (beforeWait)
                beforeWait(attempt);
            if (!QTest::qWaitFor([&] { return !waits.pending().isEmpty(); }) ||
                !waits.fire(waits.pending().first()))
                break;
        }
        return outcomes;
    }

private Q_SLOTS:
    void init() {
        waits = ManualTimeouts();
        view = std::make_unique<QQuickView>();
        QQmlComponent component(view->engine());
        component.setData(screen, QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        view->setContent(QUrl(), &component, component.create());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() { view.reset(); }

    // The control found: the first editable one in the item's own subtree, then in its ancestors'.
    void resolve_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("found");
        QTest::addRow("a text area finds itself") << "editor"
                                                  << "editor";
        QTest::addRow("its own subtree before its ancestors'") << "panel"
                                                               << "editor";
        QTest::addRow("a sibling's subtree through the parent") << "background"
                                                                << "editor";
        QTest::addRow("the first in pre-order from the nearest ancestor") << "fields"
                                                                          << "field";
        QTest::addRow("a read-only text is not a target") << "readOnly"
                                                          << "field";
        QTest::addRow("nothing editable nearby, so the window's first") << "nothingEditable"
                                                                        << "field";
    }
    void resolve() {
        QFETCH(QString, from);
        QFETCH(QString, found);
        QCOMPARE(OnboardingAutoFocus::resolve(item(from)), item(found));
    }

    // The attempts as they go: at once, then 0.12 s and a further 0.4 s later, ending at the first
    // success; each leaves the step's focus flag set.
    void attempts_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("late");
        QTest::addColumn<QList<bool>>("outcomes");
        QTest::addColumn<Delays>("waited");
        QTest::addRow("already in its window: the first attempt")
            << "editor" << false << false << QList<bool>{true} << Delays{};
        QTest::addRow("arriving late: the attempt after 0.12 s")
            << "editor" << false << true << QList<bool>{false, true} << Delays{120ms};
        QTest::addRow("select-all with text: the first attempt selects it")
            << "editor" << true << false << QList<bool>{true} << Delays{};
        QTest::addRow("select-all on an empty text view: three attempts")
            << "emptyEditor" << true << false << QList<bool>{false, false, false} << Delays{120ms, 400ms};
        QTest::addRow("select-all on a text field: three failures")
            << "field" << true << false << QList<bool>{false, false, false} << Delays{120ms, 400ms};
        QTest::addRow("nothing editable: three failures")
            << "alone" << false << false << QList<bool>{false, false, false} << Delays{120ms, 400ms};
    }
    void attempts() {
        QFETCH(QString, target);
        QFETCH(bool, selectAll);
        QFETCH(bool, late);
        QQuickItem* text = item(target == "emptyEditor" ? QStringLiteral("editor") : target);
        if (target == QLatin1String("emptyEditor"))
            text->setProperty("text", QString());
        // An item outside any window, with nothing editable near it.
        QQuickItem alone;
        QQuickItem* start = target == QLatin1String("alone") ? &alone : text;
        QQuickItem* home = text ? text->parentItem() : nullptr;
        if (late)
            text->setParentItem(nullptr);
        const auto focus = focusFor(start, selectAll);
        const QList<bool> outcomes = runAttempts(*focus, [&](int) {
            if (late)
                text->setParentItem(home);
        });
        QTEST(outcomes, "outcomes");
        QTEST(waits.requested(), "waited");
        QVERIFY(focus->isFocused());
        if (target != QLatin1String("alone"))
            QVERIFY(text->hasActiveFocus());
        if (target == QLatin1String("editor") && selectAll)
            QCOMPARE(text->property("selectedText").toString(), QStringLiteral("The sample text"));
        if (target == QLatin1String("field"))
            QVERIFY(text->property("selectedText").toString().isEmpty());
    }

    // Leaving the step during the waits cancels the attempts left, as does the focus flag turning false.
    void leavingCancels_data() {
        QTest::addColumn<bool>("byFlag");
        QTest::addRow("the step goes") << false;
        QTest::addRow("the focus flag turns false") << true;
    }
    void leavingCancels() {
        QFETCH(bool, byFlag);
        QQuickItem alone;
        auto focus = focusFor(&alone, false);
        QSignalSpy attempted(focus.get(), &OnboardingAutoFocus::attempted);
        focus->requestFocus();
        QVERIFY(attempted.wait());
        QVERIFY(QTest::qWaitFor([&] { return waits.pending() == Delays{120ms}; }));
        if (byFlag)
            focus->setFocused(false);
        else
            focus.reset();
        QVERIFY(QTest::qWaitFor([&] { return waits.pending().isEmpty(); }));
        QCOMPARE(attempted.size(), 1);
        QCOMPARE(waits.requested(), Delays{120ms});
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_OnboardingAutoFocus>(argc, argv);
}
#include "tst_OnboardingAutoFocus.moc"
