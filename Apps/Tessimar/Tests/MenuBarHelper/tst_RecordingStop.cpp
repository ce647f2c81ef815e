#include "DictationSession.h"
#include "RefineStandIn.h"
#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <cmath>
#include <limits>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;

namespace {

QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    return list.join(QLatin1Char(' '));
}

} // namespace

// The release of a held recording against the real transcription service, the speech stand-in and the
// refine stand-in.
class tst_RecordingStop : public QObject {
    Q_OBJECT

    std::unique_ptr<RefineService> refine;

    std::unique_ptr<DictationSession> makeDictation() {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        refine->route(collaborators);
        return std::make_unique<DictationSession>(std::move(collaborators));
    }

private Q_SLOTS:
    void initTestCase() {
        // Saving a dictation encrypts its fields with the keyring's key of this group.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.stop%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    }
    void init() {
        refine = std::make_unique<RefineService>();
        refine->answer(200, QStringLiteral("Refined text."));
    }
    void cleanup() {
        refine.reset();
        Testing::drainEvents();
    }

    // How a release ends, by how long the key was held, how much audio came and what was heard.
    void stopOutcomes_data() {
        QTest::addColumn<qint64>("heldMS");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("999 ms is too brief") << qint64{999} << 1.0 << "hello there"
                                             << "too brief";
        QTest::newRow("1000 ms is transcribed") << qint64{1000} << 1.0 << "hello there"
                                                << "transcript";
        QTest::newRow("30 words in 3.0 s are speech") << qint64{3000} << 3.0 << words(30) << "transcript";
        QTest::newRow("31 words in 3.0 s are made up") << qint64{3000} << 3.0 << words(31) << "hallucination";
        QTest::newRow("nothing heard in 0.8 s") << qint64{1000} << 0.8 << "  "
                                                << "no speech";
        QTest::newRow("nothing heard in 1.0 s") << qint64{1000} << 1.0 << "\n"
                                                << "no speech, kept";
    }
    void stopOutcomes() {
        QFETCH(qint64, heldMS);
        QFETCH(double, seconds);
        QFETCH(QString, heard);
        QFETCH(QString, outcome);
        const std::unique_ptr<DictationSession> dictation = makeDictation();
        dictation->scriptFinal(heard);
        QVERIFY(dictation->pressAndHold());
        dictation->capture(seconds);
        dictation->release(heldMS);
        TessimarCore::AppStateMachine& machine = dictation->machine();
        MenuBarAppState& session = dictation->session();

        if (outcome == "too brief") {
            QVERIFY(dictation->harness.advanceUntil([&] { return !machine.state().isStopping(); }));
            QCOMPARE(dictation->harness.recorder->stopCount, 0);
            QCOMPARE(session.overlay().container, ContainerPhase::hidden);
            QVERIFY(session.transcribedText().isEmpty());
            QCOMPARE(dictation->harness.log->count(QStringLiteral("Short press detected, hint triggered")),
                     1);
            return;
        }
        if (outcome == "transcript") {
            QVERIFY(dictation->harness.advanceUntil(
                [&] { return refine->backEnd.requestCount(RefineService::refineRoute) == 1; }));
            QCOMPARE(session.originalTranscribedText(), heard);
            QCOMPARE(session.recordingDuration(), seconds);
            // What was heard went to the refinement as it was.
            const TestSupport::RecordedRequest request =
                refine->backEnd.requests(RefineService::refineRoute).first();
            QVERIFY(request.body.contains(heard.toUtf8()));
            return;
        }
        QVERIFY(dictation->harness.advanceUntil([&] { return !machine.state().isStopping(); }));
        QVERIFY(!session.hasSuccessfulTranscription());
        QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
        QCOMPARE(session.recordingDuration(), seconds);
        QCOMPARE(dictation->harness.log->count(
                     QStringLiteral("ASR hallucination detected: 10.3 words/s (threshold: "
                                    "10.0), discarding 31 words in 3.0s")),
                 outcome == "hallucination" ? 1 : 0);
        // Without a store the audio-only record stops at its first step, which shows it was asked for.
        QCOMPARE(dictation->harness.log->count(QStringLiteral("skipping empty_transcription record save")),
                 outcome == "no speech, kept" ? 1 : 0);
        QCOMPARE(
            dictation->harness.log->count(QStringLiteral("skipping asr_hallucination_discarded record save")),
            outcome == "hallucination" ? 1 : 0);
    }

    // A recording's duration as the history keeps it.
    void sanitizedDurations_data() {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("kept");
        QTest::newRow("an attachment of 700,000 ms") << 700.0 << 599.0;
        QTest::newRow("ordinary") << 3.5 << 3.5;
        QTest::newRow("negative") << -1.0 << 0.0;
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }
    void sanitizedDurations() {
        QFETCH(double, raw);
        QFETCH(double, kept);
        QCOMPARE(MenuBarAppState::sanitizedRecordingDuration(raw), kept);
    }

    // A newer recording began while the stop waited for its transcript: the older result changes nothing.
    void staleResultChangesNothing() {
        const std::unique_ptr<DictationSession> dictation = makeDictation();
        dictation->scriptFinal(QStringLiteral("older words"));
        QVERIFY(dictation->pressAndHold());
        dictation->capture(1.0);
        dictation->release(1500);
        QVERIFY(dictation->harness.advanceUntil([&] { return dictation->harness.recorder->stopCount > 0; }));
        // A new session token, as a newer start takes one, before the finish comes back.
        dictation->session().setSessionToken(dictation->session().sessionToken() + 1);
        dictation->harness.advanceUntil([] { return false; }, std::chrono::seconds(3));
        QVERIFY(dictation->session().originalTranscribedText().isEmpty());
        QVERIFY(!dictation->session().hasSuccessfulTranscription());
        QVERIFY(dictation->machine().state().isStopping());
        QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
    }

    // A stop that arrives outside stopping only logs.
    void stopOutsideStoppingIsIgnored() {
        const std::unique_ptr<DictationSession> dictation = makeDictation();
        TestSupport::await(dictation->session().stopRecording());
        QCOMPARE(
            dictation->harness.log->count(QStringLiteral("Ignoring stale stopRecording invocation (token=")),
            1);
        QCOMPARE(dictation->session().overlay().container, ContainerPhase::hidden);
    }
};

ORVO_TEST_MAIN(tst_RecordingStop)
#include "tst_RecordingStop.moc"
