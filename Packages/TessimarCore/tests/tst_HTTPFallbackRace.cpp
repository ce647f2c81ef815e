#include "../src/Services/Transcription/HTTPFallbackRace.h"
#include "StopFixture.h"

#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace TessimarCore;
using namespace std::chrono_literals;
using Decision = HTTPFallbackRace::Decision;
using HTTPResult = HTTPFallbackRace::HTTPResult;

namespace {

// The streaming side as the race reads it, on a clock that moves only when a test advances it; the hooks
// only count.
struct RaceUnderTest {
    std::unique_ptr<HTTPFallbackRace> make() {
        HTTPFallbackRace::Timing timing;
        timing.monotonicNow = time.clock();
        timing.sleep = [time = time](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return time.sleep(duration, std::move(token));
        };
        timing.pollStep = 50ms;
        timing.anchor = time.now();
        timing.noSpeechDecisionOffset = 3500ms;
        timing.streamingWatchOffset = 25000ms;
        timing.streamingCompletionDeadline = time.now() + 10s;
        return std::make_unique<HTTPFallbackRace>(
            &context,
            HTTPFallbackRace::Streaming{[this] { return current; }, [this] { return finals; },
                                        [this] { return ended; }},
            HTTPFallbackRace::Hooks{[] {}, [] {}, [this] { ++givenUp; }}, timing);
    }

    StopTesting::VirtualTime time;
    QObject context;
    bool current = true;
    bool finals = false;
    bool ended = false;
    int givenUp = 0;
};

// An HTTP request that never answers on its own; it notes when it started and when it was cancelled.
struct HeldRequest {
    HTTPFallbackRace::HTTPRequest request() const {
        return [started = started,
                cancelled = cancelled](CommonKit::CancellationToken own) -> QCoro::Task<HTTPResult> {
            *started = true;
            auto answer = std::make_shared<CommonKit::Completion<bool>>();
            const CommonKit::CancellationRegistration registration = own.onCancel([cancelled, answer] {
                *cancelled = true;
                answer->resolve(false);
            });
            co_await CommonKit::awaitCompletion(answer);
            co_return HTTPResult::failure(QStringLiteral("cancelled"));
        };
    }

    std::shared_ptr<bool> started = std::make_shared<bool>(false);
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

} // namespace

// The race's producers: how long a loser runs, and the streaming watch after the stream ended.
class tst_HTTPFallbackRace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { settlePendingWork(); }

    // The caller acts on the verdict while the HTTP request runs on; only the race's end cancels it.
    void aLoserRunsUntilTheRaceIsDestroyed() {
        RaceUnderTest under;
        under.finals = true;
        under.ended = true;
        const HeldRequest http;
        auto race = under.make();
        const HTTPFallbackRace::Verdict verdict =
            TestSupport::await(race->run(http.request(), CommonKit::CancellationToken()));
        QVERIFY(std::holds_alternative<Decision::StreamingWins>(verdict));
        settlePendingWork();
        QVERIFY(*http.started);
        QVERIFY(!*http.cancelled);

        race.reset();
        QVERIFY(waitUntil([&] { return *http.cancelled; }));
    }

    // A stream that ended without a final is given up at once, and the race then ends when a newer
    // attempt takes over, the HTTP request still unanswered.
    void aStreamGivenUpStillWatchesForANewerAttempt() {
        RaceUnderTest under;
        under.ended = true;
        const HeldRequest http;
        auto race = under.make();
        const auto verdict = std::make_shared<std::optional<HTTPFallbackRace::Verdict>>();
        const auto running = runInBackground(
            [](HTTPFallbackRace& race, HTTPFallbackRace::HTTPRequest request,
               std::shared_ptr<std::optional<HTTPFallbackRace::Verdict>> verdict) -> QCoro::Task<> {
                *verdict = co_await race.run(std::move(request), CommonKit::CancellationToken());
            }(*race, http.request(), verdict));
        QVERIFY(waitUntil([&] { return under.givenUp == 1; }));
        under.time.advance(100ms);
        QVERIFY(!running->done);

        under.current = false;
        under.time.advance(100ms);
        QVERIFY(waitUntil([&] { return running->done; }));
        QVERIFY(!running->error);
        QVERIFY(std::holds_alternative<Decision::Invalidated>(verdict->value()));
        QCOMPARE(under.givenUp, 1);
        QVERIFY(!*http.cancelled);
    }
};

ORVO_TEST_MAIN(tst_HTTPFallbackRace)
#include "tst_HTTPFallbackRace.moc"
