#include <TessimarCore/Services/Streaming/StreamingASRRaceDecision.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace TessimarCore;

namespace {

using Decision = StreamingASRRaceDecision<QString>;
using Signal = Decision::Signal;
using HTTPResult = Decision::HTTPResult;

// One step of a race: a signal ("drained" for the end of every producer), whether final segments exist
// when it is handled, and the decision it must bring.
struct Step {
    QString signal;
    bool finals = false;
    QString decision;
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

// The race's decisions as one table: each row is a signal order with the decision each signal (or the
// drained stream) brings, so a signal that decides too early shows as well as one that decides wrongly.
class tst_StreamingASRRaceDecision : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalOrders_data() {
        QTest::addColumn<bool>("deadlinePassedAtStart");
        QTest::addColumn<QList<Step>>("steps");

        const QString failure = QStringLiteral("fail: Transcription failed: upload refused");
        const QString noResult = QStringLiteral("fail: ASR race ended without a result +");
        const QString noSpeechWins = QStringLiteral("http_fallback_no_speech_race_winner \"um\"");
        QTest::newRow("streaming ready") << false << QList<Step>{{"ready", false, "streaming"}};
        QTest::newRow("streaming ready over a held HTTP success")
            << false << QList<Step>{{"success", true, "wait"}, {"ready", true, "streaming"}};
        QTest::newRow("streaming ready over a held no-speech result")
            << false << QList<Step>{{"noSpeech", false, "wait"}, {"ready", true, "streaming"}};
        QTest::newRow("HTTP success without final segments")
            << false << QList<Step>{{"success", false, "http_fallback_race_winner \"http text\""}};
        QTest::newRow("HTTP success with final segments is held")
            << false << QList<Step>{{"success", true, "wait"}};
        QTest::newRow("held HTTP success once streaming is unavailable")
            << false
            << QList<Step>{{"success", true, "wait"},
                           {"unavailable", true,
                            "http_fallback_race_winner_after_streaming_unavailable \"http text\" +"}};
        QTest::newRow("HTTP no-speech before the 3.5 s point is held")
            << false << QList<Step>{{"noSpeech", false, "wait"}};
        QTest::newRow("HTTP no-speech before the 3.5 s point, then the point")
            << false << QList<Step>{{"noSpeech", false, "wait"}, {"deadline", false, noSpeechWins}};
        QTest::newRow("HTTP no-speech after the 3.5 s point")
            << false << QList<Step>{{"deadline", false, "wait"}, {"noSpeech", false, noSpeechWins}};
        QTest::newRow("HTTP no-speech after a race started past the point")
            << true << QList<Step>{{"noSpeech", false, noSpeechWins}};
        QTest::newRow("HTTP no-speech without output")
            << true
            << QList<Step>{{"noSpeechWithoutOutput", false, "http_fallback_no_speech_race_winner \"\""}};
        QTest::newRow("HTTP no-speech while final segments exist")
            << false << QList<Step>{{"deadline", true, "wait"}, {"noSpeech", true, "wait"}};
        QTest::newRow("HTTP no-speech, then streaming unavailable")
            << false << QList<Step>{{"noSpeech", false, "wait"}, {"unavailable", false, noSpeechWins + " +"}};
        QTest::newRow("streaming unavailable, then HTTP no-speech")
            << false << QList<Step>{{"unavailable", false, "wait +"}, {"noSpeech", false, noSpeechWins}};
        QTest::newRow("HTTP failure before streaming is unavailable")
            << false << QList<Step>{{"failure", false, "wait"}};
        QTest::newRow("HTTP failure, then streaming unavailable")
            << false << QList<Step>{{"failure", false, "wait"}, {"unavailable", false, failure + " +"}};
        QTest::newRow("streaming unavailable, then HTTP failure")
            << false << QList<Step>{{"unavailable", false, "wait +"}, {"failure", false, failure}};
        QTest::newRow("streaming unavailable alone waits")
            << false << QList<Step>{{"unavailable", false, "wait +"}};
        QTest::newRow("session invalidated") << false << QList<Step>{{"invalidated", false, "invalidated"}};
        QTest::newRow("drained with final segments")
            << false << QList<Step>{{"deadline", true, "wait"}, {"drained", true, "streaming"}};
        QTest::newRow("drained with a held HTTP success and no final segments")
            << false
            << QList<Step>{{"success", true, "wait"},
                           {"drained", false, "http_fallback_race_winner_group_drained \"http text\""}};
        QTest::newRow("drained with a held no-speech result past the point")
            << false
            << QList<Step>{{"noSpeech", true, "wait"},
                           {"deadline", true, "wait"},
                           {"drained", false, "http_fallback_no_speech_group_drained \"um\""}};
        QTest::newRow("drained with a held no-speech result before the point")
            << false << QList<Step>{{"noSpeech", false, "wait"}, {"drained", false, noResult}};
        QTest::newRow("drained with an HTTP failure")
            << false << QList<Step>{{"failure", false, "wait"}, {"drained", false, failure + " +"}};
        QTest::newRow("drained with nothing") << false << QList<Step>{{"drained", false, noResult}};
    }
    void signalOrders() {
        QFETCH(bool, deadlinePassedAtStart);
        QFETCH(QList<Step>, steps);
        Decision race(deadlinePassedAtStart);
        QStringList decisions;
        QStringList expected;
        for (const Step& step : steps) {
            bool givesUp = false;
            const auto decision = step.signal == QLatin1String("drained")
                                      ? race.onDrained(step.finals, givesUp)
                                      : race.onSignal(signalNamed(step.signal), step.finals, givesUp);
            decisions << describe(decision, givesUp);
            expected << step.decision;
        }
        QCOMPARE(decisions, expected);
    }
};

ORVO_TEST_MAIN(tst_StreamingASRRaceDecision)
#include "tst_StreamingASRRaceDecision.moc"
