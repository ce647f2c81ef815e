#include <OggOpus/OGGOpusDecoder.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QElapsedTimer>
#include <QTest>

#include <X11/keysym.h>
#include <functional>
#include <map>

using PulseTestSources::SampleFeed;
using PulseTestSources::TimeMarker;
using TestSupport::HelperEndToEnd;
using TestSupport::StandInSpeechService;

namespace {

// Longer than the hold: however late capture began, some of the sweep is in what it kept.
constexpr double markerSeconds = 5;
constexpr int holdMilliseconds = 3000;
// How much later than a dictation of the same helper a little later the first one may begin. Both wait
// for the microphone's path and the capture's start, and on a loaded machine the first one also waits for
// the start-up work still running; what this guards against is speech lost in whole blocks of the sound
// server (seconds), not the start's speed, which bench_RecordingStart measures.
constexpr double firstDictationAllowance = 0.750;

// The binary frames of each connection of the speech service so far.
std::map<int, qsizetype> binaryFrameCounts(const StandInSpeechService& speech) {
    std::map<int, qsizetype> counts;
    for (int index = 0; index < speech.connectionCount(); ++index)
        counts[index] = speech.connection(index).binaryFrames().size();
    return counts;
}

} // namespace

// The real helper's first dictation at a moment soon after its start, as a user presses the trigger key
// once the helper is there: what the speech service hears must begin at the press, since the user speaks
// from then on. A rising sweep starts in the microphone at the press; where in the sweep the audio the
// service received begins says how much of it capture kept.
class tst_FirstDictationAfterStart : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;

private Q_SLOTS:
    void initTestCase() {
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
        // The first start shows which key dictates; it is put away so that no start after it shows it.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->user().tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
    }

    void cleanupTestCase() {
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        m_desktop.reset();
    }

    void keepsTheAudioFromThePress_data() {
        QTest::addColumn<int>("secondsAfterStart");
        QTest::newRow("2 s after the start") << 2;
        QTest::newRow("5 s after the start") << 5;
        QTest::newRow("15 s after the start") << 15;
    }

    // A helper started afresh, a held dictation the given time after it said it was ready, then another
    // once the helper has settled: the first begins no later than the other does.
    void keepsTheAudioFromThePress() {
        QFETCH(int, secondsAfterStart);
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->restartHelper(), qPrintable(m_desktop->failure()));
        QElapsedTimer sinceReady;
        sinceReady.start();
        const std::optional<double> first = dictate(QStringLiteral("the first words after the start"), [&] {
            QTest::qWait(int(secondsAfterStart * 1000 - sinceReady.elapsed()));
        });
        QVERIFY(first);
        const std::optional<double> settled =
            dictate(QStringLiteral("the words of a helper that has settled"));
        QVERIFY(settled);
        qInfo("The audio the speech service received begins %.0f ms into the sweep, %.0f ms for a settled "
              "helper",
              *first * 1000, *settled * 1000);
        QVERIFY2(
            *first <= *settled + firstDictationAllowance,
            qPrintable(QStringLiteral("the first dictation's audio begins %1 ms into what the microphone "
                                      "heard from the press, a settled helper's %2 ms")
                           .arg(*first * 1000, 0, 'f', 0)
                           .arg(*settled * 1000, 0, 'f', 0)));
    }

private:
    // A held dictation into the fields window while a rising sweep plays into the microphone from the
    // press: how far into the sweep the audio the speech service received begins. The transcript is long
    // enough to keep its refined full stop.
    // `beforePress` waits for the moment of the press.
    std::optional<double> dictate(const QString& transcript, const std::function<void()>& beforePress = {}) {
        const QString refined = transcript.left(1).toUpper() + transcript.mid(1) + QLatin1Char('.');
        if (!m_desktop->fields().set("single", QString()) || !m_desktop->fields().send("focus single"))
            return std::nullopt;
        m_desktop->scriptDictation(transcript, refined);
        // A sweep of its own, which ends with the feed.
        SampleFeed feed(QStringLiteral("privatesink"), m_desktop->audio().address());
        if (!feed.isReady()) {
            qWarning("The microphone's feed did not start");
            return std::nullopt;
        }
        const std::vector<qint16> marker = TimeMarker::samples(SampleFeed::sampleRate, markerSeconds);
        if (beforePress)
            beforePress();
        const std::map<int, qsizetype> framesBefore = binaryFrameCounts(m_desktop->speech());

        m_desktop->user().press(XK_Control_R);
        feed.play(marker);
        QTest::qWait(holdMilliseconds);
        m_desktop->user().release(XK_Control_R);
        if (!QTest::qWaitFor([&] { return m_desktop->fields().text("single") == refined; }, 60'000)) {
            qWarning("The dictated text did not arrive: the field holds \"%s\"",
                     qPrintable(m_desktop->fields().text("single")));
            return std::nullopt;
        }
        // The dictation is over once its overlay has gone; a press before would be its double press.
        if (!QTest::qWaitFor([&] { return !m_desktop->windows().isShown(HelperEndToEnd::overlayTitle); },
                             60'000)) {
            qWarning("The dictation's overlay stayed");
            return std::nullopt;
        }

        // The audio of this dictation: the frames a connection received since the press, one Ogg stream.
        QByteArray stream;
        for (int index = 0; index < m_desktop->speech().connectionCount(); ++index) {
            const QList<StandInSpeechService::Frame> frames =
                m_desktop->speech().connection(index).binaryFrames();
            const auto before = framesBefore.find(index);
            for (qsizetype at = before == framesBefore.end() ? 0 : before->second; at < frames.size(); ++at)
                stream += frames.at(at).payload;
        }
        if (stream.isEmpty()) {
            qWarning("The speech service received no audio");
            return std::nullopt;
        }
        const OggOpus::OGGOpusDecodedAudio audio = OggOpus::OGGOpusDecoder().decode(stream);
        const std::optional<double> lateBy = TimeMarker::offsetAtStart(audio.samples, audio.sampleRate);
        if (audio.channels != 1 || !lateBy)
            qWarning("The sweep played at the press is not in what the speech service received");
        return audio.channels == 1 ? lateBy : std::nullopt;
    }
};

ORVO_TEST_MAIN(tst_FirstDictationAfterStart)
#include "tst_FirstDictationAfterStart.moc"
