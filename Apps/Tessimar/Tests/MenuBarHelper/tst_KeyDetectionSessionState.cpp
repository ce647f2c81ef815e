#include <TestSupport/TestMain.h>

#include <Services/KeyDetectionSessionState.h>

using namespace OrvoKeyboardHelper;
using Kind = KeyDetectionSessionEnterResult::Kind;

Q_DECLARE_METATYPE(std::optional<QUuid>)

namespace {

const QUuid first = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid second = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));

// A state whose snapshot is `mode`, `owner`, epoch `epoch` (reached through real requests).
KeyDetectionSessionState stateAt(DetectionMode mode, std::optional<QUuid> owner, quint64 epoch) {
    KeyDetectionSessionState state;
    while (state.snapshot().epoch + 1 < epoch) {
        state.enter(DetectionMode::full, std::nullopt);
        state.exit(std::nullopt);
    }
    if (mode != DetectionMode::off)
        state.enter(mode, owner);
    return state;
}

} // namespace

class tst_KeyDetectionSessionState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modeRawValues() {
        QCOMPARE(DetectionMode::fromRawValue(QStringLiteral("full")),
                 std::optional(DetectionMode(DetectionMode::full)));
        QCOMPARE(DetectionMode(DetectionMode::modifierOnly).rawValue(), QStringLiteral("modifierOnly"));
        QCOMPARE(DetectionMode::fromRawValue(QStringLiteral("off")),
                 std::optional(DetectionMode(DetectionMode::off)));
        QVERIFY(!DetectionMode::fromRawValue(QStringLiteral("Full")));
        QVERIFY(!DetectionMode::fromRawValue(QString()));
    }

    // Every row of the enter table: the current session (mode, owner) and the request.
    void enter_data() {
        QTest::addColumn<int>("currentMode");
        QTest::addColumn<std::optional<QUuid>>("currentOwner");
        QTest::addColumn<int>("requestedMode");
        QTest::addColumn<std::optional<QUuid>>("requester");
        QTest::addColumn<int>("result");
        const std::optional<QUuid> none;
        const int off = DetectionMode::off, modifier = DetectionMode::modifierOnly,
                  full = DetectionMode::full;
        const int activated = int(Kind::activated), refreshed = int(Kind::refreshed),
                  rejected = int(Kind::rejected);
        QTest::newRow("off requested")
            << full << std::optional(first) << off << std::optional(first) << rejected;
        QTest::newRow("from off, identified") << off << none << full << std::optional(first) << activated;
        QTest::newRow("from off, anonymous") << off << none << modifier << none << activated;
        QTest::newRow("anonymous, same mode") << full << none << full << none << refreshed;
        QTest::newRow("anonymous, other mode") << full << none << modifier << none << activated;
        QTest::newRow("anonymous taken over")
            << modifier << none << full << std::optional(first) << activated;
        QTest::newRow("owned, anonymous request") << full << std::optional(first) << full << none << rejected;
        QTest::newRow("owned, other owner")
            << full << std::optional(first) << full << std::optional(second) << rejected;
        QTest::newRow("owned, mode change")
            << full << std::optional(first) << modifier << std::optional(first) << rejected;
        QTest::newRow("owned, renewal")
            << full << std::optional(first) << full << std::optional(first) << refreshed;
    }
    void enter() {
        QFETCH(int, currentMode);
        QFETCH(std::optional<QUuid>, currentOwner);
        QFETCH(int, requestedMode);
        QFETCH(std::optional<QUuid>, requester);
        QFETCH(int, result);
        KeyDetectionSessionState state = stateAt(DetectionMode::Value(currentMode), currentOwner, 4);
        const KeyDetectionSessionSnapshot before = state.snapshot();
        const KeyDetectionSessionEnterResult answer =
            state.enter(DetectionMode::Value(requestedMode), requester);
        QCOMPARE(int(answer.kind()), result);
        if (answer.kind() == Kind::activated) {
            const KeyDetectionSessionSnapshot expected{DetectionMode::Value(requestedMode), requester,
                                                       before.epoch + 1};
            QCOMPARE(state.snapshot(), expected);
            QCOMPARE(answer, KeyDetectionSessionEnterResult::activated(expected));
        } else {
            QCOMPARE(state.snapshot(), before);
            if (answer.kind() == Kind::refreshed)
                QCOMPARE(answer.snapshot(), before);
        }
    }

    void firstSessionAndItsRenewal() {
        KeyDetectionSessionState state;
        QCOMPARE(state.snapshot(), KeyDetectionSessionSnapshot{});
        const auto entered = state.enter(DetectionMode::full, first);
        QCOMPARE(entered, KeyDetectionSessionEnterResult::activated({DetectionMode::full, first, 1}));
        QCOMPARE(state.enter(DetectionMode::full, first),
                 KeyDetectionSessionEnterResult::refreshed({DetectionMode::full, first, 1}));
    }

    void exitRules() {
        KeyDetectionSessionState state;
        QVERIFY(!state.exit(std::nullopt)); // already off
        state.enter(DetectionMode::full, first);
        QVERIFY(!state.exit(second));
        QVERIFY(!state.exit(std::nullopt));
        QVERIFY(state.exit(first));
        QCOMPARE(state.snapshot(), (KeyDetectionSessionSnapshot{DetectionMode::off, std::nullopt, 2}));
        state.enter(DetectionMode::modifierOnly, std::nullopt);
        QVERIFY(!state.exit(first));
        QVERIFY(state.exit(std::nullopt));
    }

    void staleLeaseDoesNothing() {
        KeyDetectionSessionState state = stateAt(DetectionMode::full, first, 5);
        QCOMPARE(state.snapshot().epoch, quint64(5));
        QVERIFY(state.exit(first));              // epoch 6
        state.enter(DetectionMode::full, first); // epoch 7
        QVERIFY(!state.expire(first, 5));
        QVERIFY(!state.expire(second, 7));
        QVERIFY(state.expire(first, 7));
        QCOMPARE(state.snapshot(), (KeyDetectionSessionSnapshot{DetectionMode::off, std::nullopt, 8}));
        QVERIFY(!state.expire(first, 8));
    }

    void anonymousSessionNeverExpires() {
        KeyDetectionSessionState state;
        state.enter(DetectionMode::full, std::nullopt);
        QVERIFY(!state.expire(first, 1));
        QCOMPARE(state.snapshot().mode, DetectionMode(DetectionMode::full));
    }
};

ORVO_TEST_MAIN(tst_KeyDetectionSessionState)
#include "tst_KeyDetectionSessionState.moc"
