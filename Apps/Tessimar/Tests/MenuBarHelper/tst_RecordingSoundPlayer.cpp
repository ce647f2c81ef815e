#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QScopeGuard>
#include <QSoundEffect>
#include <QTest>

#include <Services/RecordingSoundPlayer.h>
#include <State/SoundCues.h>

using namespace OrvoKeyboardHelper;
using PulseTestSources::PrivateServer;

namespace {

const QString key = SoundCues::soundFeedbackEnabledKey;

CommonSettings::UserDefaults& sharedDefaults() {
    static const std::shared_ptr<CommonSettings::UserDefaults> shared =
        OrvoKeyboard::AppConfig::sharedDefaults();
    return *shared;
}

} // namespace

class tst_RecordingSoundPlayer : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> m_server;

private Q_SLOTS:
    // Qt's audio backend connects once per process: the private server must be named before it does.
    void initTestCase() {
        m_server = std::make_unique<PrivateServer>(true);
        QVERIFY(m_server->isRunning());
        qputenv("PULSE_SERVER", m_server->address().toUtf8());
    }
    void cleanupTestCase() { m_server.reset(); }
    void cleanup() {
        sharedDefaults().removeObject(key);
        TestSupport::CapturingLog::uninstall();
    }

    void setting_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("stopCuePlays");
        QTest::addRow("an absent setting is on") << QVariant() << true;
        QTest::addRow("a string is on") << QVariant(QStringLiteral("false")) << true;
        QTest::addRow("a number is on") << QVariant(0) << true;
        QTest::addRow("true is on") << QVariant(true) << true;
        QTest::addRow("false is off") << QVariant(false) << false;
    }
    // The stop cue follows the setting; the start cue does not look at it (its caller does).
    void setting() {
        QFETCH(QVariant, stored);
        QFETCH(bool, stopCuePlays);
        if (stored.isValid())
            sharedDefaults().set(stored, key);
        QStringList played;
        RecordingSoundPlayer player(RecordingSoundPlayer::Cues::bundled(),
                                    &SoundCues::soundFeedbackSettingEnabled,
                                    [&](QSoundEffect& effect) { played.append(effect.source().fileName()); });
        QCOMPARE(player.isEnabled(), stopCuePlays);
        player.playRecordingStopped();
        player.playRecordingStartedImmediate();
        QStringList expected{QStringLiteral("recording-start.wav")};
        if (stopCuePlays)
            expected.prepend(QStringLiteral("recording-stop.wav"));
        QCOMPARE(played, expected);
    }

    void cueReachesTheDefaultOutput_data() {
        QTest::addColumn<bool>("startCue");
        QTest::addColumn<QString>("defaultOutput");
        QTest::addRow("the start cue") << true << QStringLiteral("privateoutput");
        QTest::addRow("the stop cue") << false << QStringLiteral("privateoutput");
        QTest::addRow("a cue after the default output changed") << true << QStringLiteral("privatesink");
    }
    // Played for real, a cue sounds on the desktop's default output as it is when the cue is due.
    void cueReachesTheDefaultOutput() {
        QFETCH(bool, startCue);
        QFETCH(QString, defaultOutput);
        RecordingSoundPlayer player(RecordingSoundPlayer::Cues::bundled(), [] { return true; });
        QTRY_VERIFY(player.isLoaded());
        const auto restoreDefault = qScopeGuard([this] {
            m_server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("privateoutput")});
        });
        m_server->pactl({QStringLiteral("set-default-sink"), defaultOutput});
        PulseTestSources::MonitorRecording output(defaultOutput, m_server->address());
        QVERIFY(output.isRecording());
        if (startCue)
            player.playRecordingStartedImmediate();
        else
            player.playRecordingStopped();
        QVERIFY(output.waitForSound(1000, std::chrono::seconds(20)));
    }

    // A cue that cannot load stays unavailable; the other one still plays.
    void unloadableCueIsUnavailable() {
        const auto log = TestSupport::CapturingLog::install();
        int played = 0;
        RecordingSoundPlayer player(
            {QUrl(QStringLiteral("qrc:/cues/missing.wav")), RecordingSoundPlayer::Cues::bundled().stop},
            [] { return true; }, [&](QSoundEffect&) { ++played; });
        QTRY_VERIFY(player.isLoaded());
        QVERIFY(!player.isAvailable(true));
        QVERIFY(player.isAvailable(false));
        QVERIFY(log->contains(QStringLiteral("Failed to load start recording cue")));
        player.playRecordingStartedImmediate();
        player.playRecordingStartedImmediate();
        QCOMPARE(log->count(QStringLiteral("Recording start sound unavailable")), 2);
        player.playRecordingStopped();
        QCOMPARE(played, 1);
    }
};

ORVO_TEST_MAIN(tst_RecordingSoundPlayer)
#include "tst_RecordingSoundPlayer.moc"
