#include <TessimarCore/Services/Streaming/StreamingASRRaceDecision.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace TessimarCore;

namespace {

using Decision = StreamingASRRaceDecision<QString>;
using Signal = Decision::Signal;
using HTTPResult = Decision::HTTPResult;

// One step of a race: a signal and whether final segments exist when it is handled.
struct Step {
    QString name;
    bool finals = false;
};

Signal signalNamed(const QString& name) {
    if (name == QLatin1String("ready"))
        return Signal::streamingReady();
    if (name == QLatin1String("unavailable"))
        return Signal::streamingUnavailable();
    if (name == QLatin1String("deadline"))
        return Signal::noSpeechDecisionDeadline();
    if (name == QLatin1String("invalidated"))
        return Signal::sessionInvalidated();
    if (name == QLatin1String("success"))
        return Signal::http(HTTPResult::success(QStringLiteral("http text")));
    if (name == QLatin1String("noSpeech"))
        return Signal::http(HTTPResult::noSpeech(QStringLiteral("um")));
    if (name == QLatin1String("noSpeechWithoutOutput"))
        return Signal::http(HTTPResult::noSpeech(std::nullopt));
    return Signal::http(HTTPResult::failure(QStringLiteral("Transcription failed: upload refused")));
}

// "streaming", the HTTP outcome word with its text, "fail: <message>", "invalidated" or "wait"; a "+"
// marks a decision that gave the streaming side up first.
QString describe(const Decision::Decision& decision, bool givesUp) {
    QString text;
    if (std::holds_alternative<Decision::Wait>(decision))
        text = QStringLiteral("wait");
    else if (std::holds_alternative<Decision::StreamingWins>(decision))
        text = QStringLiteral("streaming");
    else if (const auto* http = std::get_if<Decision::HTTPWins>(&decision))
        text =
            http->outcome + QStringLiteral(" \"") + http->output.value_or(QString()) + QStringLiteral("\"");
    else if (const auto* fail = std::get_if<Decision::Fail>(&decision))
        text = QStringLiteral("fail: ") + fail->message;
    else
        text = QStringLiteral("invalidated");
    return givesUp ? text + QStringLiteral(" +") : text;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(std::optional<bool>)

// The race's decisions as one table: each row is a signal order, and the decision the last signal (or
// the drained stream) brings.
class tst_StreamingASRRaceDecision : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalOrders_data() {
        QTest::addColumn<bool>("deadlinePassedAtStart");
        QTest::addColumn<QList<Step>>("steps");
        // Absent: the race is decided before its stream ends; otherwise whether final segments exist then.
        QTest::addColumn<std::optional<bool>>("drainedWithFinals");
        QTest::addColumn<QString>("decision");

        const QString failure = QStringLiteral("fail: Transcription failed: upload refused");
        const std::optional<bool> decided;
        const auto drained = [](bool finals) { return std::optional(finals); };
        QTest::newRow("streaming ready") << false << QList<Step>{{"ready"}} << decided << "streaming";
        QTest::newRow("streaming ready over a held HTTP success")
            << false << QList<Step>{{"success", true}, {"ready", true}} << decided << "streaming";
        QTest::newRow("streaming ready over a held no-speech result")
            << false << QList<Step>{{"noSpeech"}, {"ready", true}} << decided << "streaming";
        QTest::newRow("HTTP success without final segments")
            << false << QList<Step>{{"success"}} << decided << "http_fallback_race_winner \"http text\"";
        QTest::newRow("HTTP success with final segments is held")
            << false << QList<Step>{{"success", true}} << decided << "wait";
        QTest::newRow("held HTTP success once streaming is unavailable")
            << false << QList<Step>{{"success", true}, {"unavailable", true}} << decided
            << "http_fallback_race_winner_after_streaming_unavailable \"http text\" +";
        QTest::newRow("HTTP no-speech before the 3.5 s point is held")
            << false << QList<Step>{{"noSpeech"}} << decided << "wait";
        QTest::newRow("HTTP no-speech before the 3.5 s point, then the point")
            << false << QList<Step>{{"noSpeech"}, {"deadline"}} << decided
            << "http_fallback_no_speech_race_winner \"um\"";
        QTest::newRow("HTTP no-speech after the 3.5 s point")
            << false << QList<Step>{{"deadline"}, {"noSpeech"}} << decided
            << "http_fallback_no_speech_race_winner \"um\"";
        QTest::newRow("HTTP no-speech after a race started past the point")
            << true << QList<Step>{{"noSpeech"}} << decided << "http_fallback_no_speech_race_winner \"um\"";
        QTest::newRow("HTTP no-speech without output")
            << true << QList<Step>{{"noSpeechWithoutOutput"}} << decided
            << "http_fallback_no_speech_race_winner \"\"";
        QTest::newRow("HTTP no-speech while final segments exist")
            << false << QList<Step>{{"deadline", true}, {"noSpeech", true}} << decided << "wait";
        QTest::newRow("HTTP no-speech, then streaming unavailable")
            << false << QList<Step>{{"noSpeech"}, {"unavailable"}} << decided
            << "http_fallback_no_speech_race_winner \"um\" +";
        QTest::newRow("streaming unavailable, then HTTP no-speech")
            << false << QList<Step>{{"unavailable"}, {"noSpeech"}} << decided
            << "http_fallback_no_speech_race_winner \"um\"";
        QTest::newRow("HTTP failure before streaming is unavailable")
            << false << QList<Step>{{"failure"}} << decided << "wait";
        QTest::newRow("HTTP failure, then streaming unavailable")
            << false << QList<Step>{{"failure"}, {"unavailable"}} << decided << failure + " +";
        QTest::newRow("streaming unavailable, then HTTP failure")
            << false << QList<Step>{{"unavailable"}, {"failure"}} << decided << failure;
        QTest::newRow("streaming unavailable alone waits")
            << false << QList<Step>{{"unavailable"}} << decided << "wait +";
        QTest::newRow("session invalidated")
            << false << QList<Step>{{"invalidated"}} << decided << "invalidated";
        QTest::newRow("drained with final segments")
            << false << QList<Step>{{"deadline", true}} << drained(true) << "streaming";
        QTest::newRow("drained with a held HTTP success and no final segments")
            << false << QList<Step>{{"success", true}} << drained(false)
            << "http_fallback_race_winner_group_drained \"http text\"";
        QTest::newRow("drained with a held no-speech result past the point")
            << false << QList<Step>{{"noSpeech", true}, {"deadline", true}} << drained(false)
            << "http_fallback_no_speech_group_drained \"um\"";
        QTest::newRow("drained with a held no-speech result before the point")
            << false << QList<Step>{{"noSpeech"}} << drained(false)
            << "fail: ASR race ended without a result +";
        QTest::newRow("drained with an HTTP failure")
            << false << QList<Step>{{"failure"}} << drained(false) << failure + " +";
        QTest::newRow("drained with nothing")
            << false << QList<Step>{} << drained(false) << "fail: ASR race ended without a result +";
    }
    void signalOrders() {
        QFETCH(bool, deadlinePassedAtStart);
        QFETCH(QList<Step>, steps);
        QFETCH(std::optional<bool>, drainedWithFinals);
        QFETCH(QString, decision);
        Decision race(deadlinePassedAtStart);
        std::optional<QString> last;
        for (const Step& step : steps) {
            bool givesUp = false;
            last = describe(race.onSignal(signalNamed(step.name), step.finals, givesUp), givesUp);
        }
        if (drainedWithFinals) {
            bool givesUp = false;
            last = describe(race.onDrained(*drainedWithFinals, givesUp), givesUp);
        }
        QCOMPARE(last.value_or(QString()), decision);
    }
};

ORVO_TEST_MAIN(tst_StreamingASRRaceDecision)
#include "tst_StreamingASRRaceDecision.moc"
