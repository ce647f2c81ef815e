#pragma once

#include <Shared/InterProcess/InterProcessChannel.h>
#include <TestSupport/BusMonitor.h>
#include <TestSupport/FieldsWindowProcess.h>
#include <TestSupport/ManagedWindowLog.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInLLMProxy.h>
#include <TestSupport/StandInObjectStorage.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/XTestInput.h>

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TestSupport {

// The real OrvoKeyboardHelper driven as a user and the main program would: the program on a display of
// the test's own with openbox, on the harness's D-Bus, AT-SPI and Secret Service, with an account signed
// in at the stand-in's authentication service, a PulseAudio server of its own whose default microphone
// hears what the test plays (and whose default sink, which the helper mutes and plays its cues into, is
// another one), the streaming speech service on a stand-in of its own and every other service
// origin (authentication, refinement, the LLM proxy, temporary uploads) on one stand-in back end, a fake main
// program that owns the main program's bus name and notes what the helper tells it, and the fields window to
// dictate into. The test program speaks as the main program (its store, its keychain and its bus name).
// With the real main program, OrvoKeyboard takes the fake's place: it owns the main program's name and
// launches the helper (or finds one the fixture started first), and the test reads what the two tell each
// other on the bus. One per test program; the programs end with the fixture.
class HelperEndToEnd : public QObject {
    Q_OBJECT

public:
    struct Notification {
        QString name;
        std::optional<QString> object;
        QVariantMap userInfo;
    };

    struct Options {
        // OrvoKeyboard in place of the fake main program.
        bool realMainProgram = false;
        // With the real main program: the fixture starts the helper itself, before OrvoKeyboard.
        bool helperFirst = false;
        // With the real main program: start() waits until the helper OrvoKeyboard launched has its store
        // ready; without, it returns once OrvoKeyboard runs.
        bool waitForHelper = true;
        // openbox on the display, for tests that look at how windows are managed.
        bool windowManager = true;
        // False: no account is signed in when the programs start (the test signs in through the main
        // program's page).
        bool signedIn = true;
        // With the real main program: runs just before OrvoKeyboard starts (to leave it what the helper
        // would).
        std::function<void()> beforeMainProgram;
    };

    HelperEndToEnd();
    explicit HelperEndToEnd(Options options);
    ~HelperEndToEnd() override;

    // Brings every part up and the helper to its ready store; false with the reason in failure().
    bool start();
    QString failure() const { return m_failure; }

    // With the real main program: OrvoKeyboard's process, and the bus both programs talk on.
    QProcess& mainProgramProcess() { return *m_mainApp; }
    // What OrvoKeyboard wrote on its standard error so far, with every program that inherited it: the
    // helpers it launched, a main program it started in its place and that one's helpers, and the main
    // program started again after a kill. A file, which outlives each writer. Printed when the test
    // failed.
    QString mainProgramErrors() const;
    // With the real main program: kills OrvoKeyboard (SIGKILL: its helper runs on) and starts it again in
    // its place; false with the reason in failure().
    bool killAndStartTheMainProgramAgain();
    // The process that owns the main program's bus name once it is another than `previous` (a main
    // program that took over from it); nothing after a minute.
    static std::optional<qint64> mainProgramAfter(qint64 previous);
    BusMonitor& bus() { return *m_monitor; }
    // The pids of the helper processes that run the build's helper now, or own the helper's bus name.
    QList<qint64> helperProcesses() const { return runningHelpers(); }
    static QList<qint64> runningHelpers();
    // The environment both programs run in: the display, the audio server, the stand-ins' origins.
    QProcessEnvironment programEnvironment() const { return helperEnvironment(); }
    // Starts OrvoKeyboard as the test's process (the real main program's mode starts one itself).
    std::unique_ptr<QProcess> startMainProgram() const;
    // With the real main program: starts the helper as a user does by hand (not through OrvoKeyboard) and
    // waits until it owns its bus name with its store ready; false with the reason in failure().
    bool startHelperByHand();
    // Clicks the object named `name` (of the AT-SPI role `roleName`, when given) of process `pid` once it
    // shows in a place that holds (AccessibleApplication::settledMiddleOf); false when it did not within a
    // minute.
    bool click(qint64 pid, const QString& name, const QString& roleName = {});

    // Ends the helper as the desktop does (SIGTERM); true when it ended on its own with status 0, false
    // with how it ended in failure().
    bool stopHelper();
    // Ends the helper as a crash does (SIGKILL).
    void killHelper();
    // Starts the helper again once it ended, and waits for its store to be ready as start() does.
    bool restartHelper();
    // The same without waiting for the store, for a helper whose store cannot be prepared.
    bool relaunchHelper();
    // The helper the fixture started; none when the real main program launched it.
    QProcess& helper() { return *m_helper; }

    StandInBackEnd& backEnd() { return m_backEnd; }
    StandInAuthService& auth() { return m_auth; }
    StandInSpeechService& speech() { return m_speech; }
    StandInObjectStorage& storage() { return m_storage; }
    // The speech service finishes every recording with `transcript` and the refine service makes it
    // `refined`.
    void scriptDictation(const QString& transcript, const QString& refined);
    // The speech service's next session acknowledges early raw text, as `session`; its answers come
    // from answerEarlyRaw().
    void scriptEarlyRawDictation(const QString& session);
    // Once the helper committed its recording on the speech service's latest connection: the raw
    // transcript, for the intent the helper asked for, and the refined text `refineAfter` later (as the
    // service's refinement takes it). False, with the reason in failure(), when no recording was
    // committed.
    bool answerEarlyRaw(const QString& session, const QString& raw, const QString& refined,
                        std::chrono::milliseconds refineAfter = std::chrono::milliseconds(50));
    // The same on `connection`, which committed its recording, without waiting: the refined text follows
    // `refineAfter` later while the caller's event loop runs.
    bool answerEarlyRawLater(int connection, const QString& session, const QString& raw,
                             const QString& refined, std::chrono::milliseconds refineAfter);
    static inline const QString accountEmail = QStringLiteral("dictation@example.org");
    // The signed-in account's user id, and the generation of its credential.
    QString userId() const { return m_userId; }
    std::optional<QUuid> credentialGeneration() const { return m_credentialGeneration; }
    // As the main program does when its user signs out and in again: the credential removed and the
    // helper told, then a sign-in at the authentication service (a new credential generation) and the
    // helper told again. The helper follows some time after; false, with the reason in failure(), when
    // the sign-in failed.
    bool signInAgain();
    FieldsWindowProcess& fields() { return *m_fields; }
    XTestInput& user() { return *m_user; }
    ManagedWindowLog& windows() { return *m_windows; }
    PrivateXDisplay& display() { return m_display; }
    PulseTestSources::PrivateServer& audio() { return *m_audio; }
    OrvoKeyboard::InterProcessChannel& mainProgram() { return *m_mainProgram; }

    // The helper watches its trigger keys once it shows the onboarding hint, which Escape puts away: waits
    // for the hint and puts it away; false when it never showed or did not go.
    bool putAwayOnboardingHint();
    // The dictations in the store both programs share; -1 when it cannot be opened.
    static qint64 recordCount();
    // For the helpers this process starts from now on, output protection deadlines that a disk other
    // builds and tests keep busy cannot miss: a start syncs the journal a few times, and one sync can take
    // a second there. For the tests that are not about those limits.
    static void relaxOutputProtectionDeadlines();

    // Plays the speech fixture into the microphone at real-time pace; stopped with the returned object.
    std::unique_ptr<PulseTestSources::Playback> playSpeech();

    // What the helper told the main program, in order.
    QList<Notification> received(const QString& name) const;
    void clearReceived() { m_received.clear(); }
    // Waits until every request the main program sent so far was handled (the helper handles its
    // messages in order and answers this one after them).
    bool settle();

    static inline const QString overlayTitle = QStringLiteral("OrvoKeyboard overlay");

private:
    bool fail(const QString& reason);
    // The raw transcript as an early result, for the intent the helper asked for on `connection`.
    bool sendEarlyRaw(int connection, const QString& session, const QString& raw);
    // The refinement and the session's end.
    void sendRefined(int connection, const QString& refined);
    bool signIn();
    bool startHelper();
    bool startRealMainProgram();
    // OrvoKeyboard as the fixture's own main program, its standard error appended to the errors file.
    bool startFixtureMainProgram();
    QProcessEnvironment helperEnvironment() const;

    Options m_options;
    QString m_failure;
    // The program's own display, made its DISPLAY, so the fields window and the helper use it.
    PrivateXDisplay& m_display = PrivateXDisplay::forThisProgram();
    StandInBackEnd m_backEnd;
    StandInAuthService m_auth{m_backEnd};
    // The LLM proxy's capabilities and health, which the helper's proxy provider asks for.
    StandInLLMProxy m_llm{m_backEnd};
    StandInSpeechService m_speech;
    StandInBackEnd m_storageBackEnd;
    StandInObjectStorage m_storage{m_storageBackEnd};
    QString m_userId;
    std::optional<QUuid> m_credentialGeneration;
    std::unique_ptr<PulseTestSources::PrivateServer> m_audio;
    std::unique_ptr<XTestInput> m_user;
    std::unique_ptr<ManagedWindowLog> m_windows;
    std::unique_ptr<OrvoKeyboard::InterProcessChannel> m_mainProgram;
    std::unique_ptr<FieldsWindowProcess> m_fields;
    std::unique_ptr<QProcess> m_helper;
    std::unique_ptr<BusMonitor> m_monitor;
    std::unique_ptr<QProcess> m_mainApp;
    QString m_mainAppErrorsPath;
    QList<Notification> m_received;
};

} // namespace TestSupport
