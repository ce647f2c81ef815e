#include <OggOpus/OGGOpusDecoder.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QElapsedTimer>
#include <QTest>

#include <X11/keysym.h>
#include <map>

using PulseTestSources::SampleFeed;
using PulseTestSources::TimeMarker;
using TestSupport::HelperEndToEnd;
using TestSupport::StandInSpeechService;

namespace {

// Longer than the hold: however late capture began, some of the sweep is in what it kept.
constexpr double markerSeconds = 5;
constexpr int holdMilliseconds = 3000;
// What the microphone's path and the capture's own start may take from the press.
constexpr double startAllowance = 0.150;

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

    // A helper started afresh, a held dictation the given time after it said it was ready.
    void keepsTheAudioFromThePress() {
        QFETCH(int, secondsAfterStart);
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->restartHelper(), qPrintable(m_desktop->failure()));
        QElapsedTimer sinceReady;
        sinceReady.start();

        const QString transcript = QStringLiteral("the first words after the start");
        const QString refined = QStringLiteral("The first words after the start.");
        m_desktop->scriptDictation(transcript, refined);
        SampleFeed feed(QStringLiteral("privatesink"), m_desktop->audio().address());
        QVERIFY(feed.isReady());
        const std::vector<qint16> marker = TimeMarker::samples(SampleFeed::sampleRate, markerSeconds);
        QTest::qWait(int(secondsAfterStart * 1000 - sinceReady.elapsed()));
        const std::map<int, qsizetype> framesBefore = binaryFrameCounts(m_desktop->speech());

        m_desktop->user().press(XK_Control_R);
        feed.play(marker);
        QTest::qWait(holdMilliseconds);
        m_desktop->user().release(XK_Control_R);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);

        // The audio of this dictation: the frames a connection received since the press, one Ogg stream.
        QByteArray stream;
        for (int index = 0; index < m_desktop->speech().connectionCount(); ++index) {
            const QList<StandInSpeechService::Frame> frames =
                m_desktop->speech().connection(index).binaryFrames();
            const auto before = framesBefore.find(index);
            for (qsizetype at = before == framesBefore.end() ? 0 : before->second; at < frames.size(); ++at)
                stream += frames.at(at).payload;
        }
        QVERIFY(!stream.isEmpty());
        const OggOpus::OGGOpusDecodedAudio audio = OggOpus::OGGOpusDecoder().decode(stream);
        QCOMPARE(audio.channels, 1);
        const std::optional<double> lateBy = TimeMarker::offsetAtStart(audio.samples, audio.sampleRate);
        QVERIFY2(lateBy, "the sweep played at the press is not in what the speech service received");
        qInfo("The audio the speech service received begins %.0f ms into the sweep", *lateBy * 1000);
        QVERIFY2(*lateBy <= startAllowance,
                 qPrintable(QStringLiteral("the audio the speech service received begins %1 ms into what "
                                           "the microphone heard from the press")
                                .arg(*lateBy * 1000, 0, 'f', 0)));
    }
};

ORVO_TEST_MAIN(tst_FirstDictationAfterStart)
#include "tst_FirstDictationAfterStart.moc"
