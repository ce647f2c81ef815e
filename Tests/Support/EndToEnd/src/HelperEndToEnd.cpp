#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthDiagnostics.h>
#include <CommonAuth/PowSolver.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/OutputMute/RecordingOutputTimingOverride.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/Await.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestServices.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <csignal>

namespace TestSupport {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using namespace std::chrono_literals;

namespace {

constexpr int startLimit = 60'000;

} // namespace

HelperEndToEnd::HelperEndToEnd()
    : HelperEndToEnd(Options{}) {}

HelperEndToEnd::HelperEndToEnd(Options options)
    : m_options(std::move(options)) {
    // The test program is the main program: its store, its keychain items and its bus name.
    CommonKit::BundleInfo::setMain(
        OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::mainApplication));
    m_storage.servePresign(m_backEnd, QStringLiteral("temp-oss/presigned"));
}

void HelperEndToEnd::scriptDictation(const QString& transcript, const QString& refined) {
    m_speech.clearScript();
    m_speech.on(
        QStringLiteral("session.create"),
        {StandInSpeechService::Action::send(StandInSpeechService::ready(QStringLiteral("sess-1"), true))});
    m_speech.on(QStringLiteral("audio.commit"),
                {StandInSpeechService::Action::send(StandInSpeechService::message(
                     QStringLiteral("transcription.final"), {{QStringLiteral("text"), transcript}})),
                 StandInSpeechService::Action::send(
                     StandInSpeechService::message(QStringLiteral("session.finished")))});
    m_backEnd.setHandler("POST", QStringLiteral("llm-proxy/v1/refine"), [refined](const RecordedRequest&) {
        return StandInReply::json(200,
                                  QJsonObject{{QStringLiteral("refined_text"), refined},
                                              {QStringLiteral("model_used"), QStringLiteral("stand-in")},
                                              {QStringLiteral("request_id"), QStringLiteral("end-to-end")}});
    });
}

void HelperEndToEnd::scriptEarlyRawDictation(const QString& session) {
    m_speech.clearScript();
    m_speech.on(QStringLiteral("session.create"),
                {StandInSpeechService::Action::send(
                    StandInSpeechService::ready(session, true, {QStringLiteral("early_raw_v1")}))});
}

bool HelperEndToEnd::answerEarlyRaw(const QString& session, const QString& raw, const QString& refined,
                                    std::chrono::milliseconds refineAfter) {
    if (m_speech.connectionCount() == 0)
        return fail(QStringLiteral("the helper never reached the speech service"));
    const int connection = m_speech.connectionCount() - 1;
    if (!m_speech.waitForFrames(connection, QStringLiteral("audio.commit"), 1,
                                std::chrono::milliseconds(startLimit)))
        return fail(QStringLiteral("the helper committed no recording"));
    if (!sendEarlyRaw(connection, session, raw))
        return false;
    if (refineAfter.count() > 0)
        QTest::qWait(int(refineAfter.count()));
    sendRefined(connection, refined);
    return true;
}

bool HelperEndToEnd::answerEarlyRawLater(int connection, const QString& session, const QString& raw,
                                         const QString& refined, std::chrono::milliseconds refineAfter) {
    if (!sendEarlyRaw(connection, session, raw))
        return false;
    QTimer::singleShot(refineAfter, &m_speech,
                       [this, connection, refined] { sendRefined(connection, refined); });
    return true;
}

bool HelperEndToEnd::sendEarlyRaw(int connection, const QString& session, const QString& raw) {
    using Action = StandInSpeechService::Action;
    const auto creates = m_speech.connection(connection).framesOfType(QStringLiteral("session.create"));
    if (creates.isEmpty())
        return fail(QStringLiteral("the helper opened no speech session"));
    const QJsonObject request = creates.last().json().value(QStringLiteral("refine")).toObject();
    const QJsonObject intent{{QStringLiteral("kind"), request.value(QStringLiteral("kind"))},
                             {QStringLiteral("mode"), request.value(QStringLiteral("mode"))},
                             {QStringLiteral("language_variant_preferences"),
                              request.value(QStringLiteral("language_variant_preferences"))}};
    m_speech.perform(connection, Action::send(StandInSpeechService::message(
                                     QStringLiteral("transcription.completed"),
                                     {{QStringLiteral("session_id"), session},
                                      {QStringLiteral("result_id"), session},
                                      {QStringLiteral("text"), raw},
                                      {QStringLiteral("execution_mode"), QStringLiteral("early_raw")},
                                      {QStringLiteral("intent"), intent}})));
    return true;
}

void HelperEndToEnd::sendRefined(int connection, const QString& refined) {
    using Action = StandInSpeechService::Action;
    m_speech.perform(
        connection, Action::send(StandInSpeechService::message(QStringLiteral("refine.completed"),
                                                               {{QStringLiteral("refined_text"), refined}})));
    m_speech.perform(connection,
                     Action::send(StandInSpeechService::message(QStringLiteral("session.finished"))));
}

HelperEndToEnd::~HelperEndToEnd() {
    // The main program stops every helper before it ends.
    if (m_mainApp && m_mainApp->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_mainApp->processId()), SIGTERM);
        if (!m_mainApp->waitForFinished(30'000))
            m_mainApp->kill();
        m_mainApp->waitForFinished(5'000);
    }
    if (m_mainApp && QTest::currentTestFailed())
        qInfo("What OrvoKeyboard and its helpers wrote on standard error:\n%s",
              qPrintable(mainProgramErrors()));
    m_mainApp.reset();
    if (m_helper && m_helper->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_helper->processId()), SIGTERM);
        if (!m_helper->waitForFinished(30'000))
            m_helper->kill();
        m_helper->waitForFinished(5'000);
    }
    m_helper.reset();
    m_fields.reset();
    m_mainProgram.reset();
    m_windows.reset();
    m_user.reset();
    m_audio.reset();
    m_display.stopWindowManager();
}

bool HelperEndToEnd::fail(const QString& reason) {
    m_failure = reason;
    return false;
}

bool HelperEndToEnd::start() {
    for (const Service service : {Service::SessionBus, Service::SecretService, Service::AccessibilityBus})
        if (!serviceAvailable(service))
            return fail(QStringLiteral("a service of the harness is missing"));
    if (!m_display.isRunning())
        return fail(QStringLiteral("the display did not start"));
    // openbox's first start on a loaded machine may outlast the display's wait; a second one comes
    // quicker.
    if (m_options.windowManager && !m_display.startWindowManager()) {
        const QString first = m_display.windowManagerFailure();
        m_display.stopWindowManager();
        if (!m_display.startWindowManager())
            return fail(QStringLiteral("the window manager did not start: ") + first +
                        QStringLiteral("; then: ") + m_display.windowManagerFailure());
    }
    m_audio = std::make_unique<PulseTestSources::PrivateServer>(true);
    if (!m_audio->isRunning())
        return fail(QStringLiteral("the PulseAudio server did not start"));
    m_user = std::make_unique<XTestInput>(m_display.name());
    m_windows = std::make_unique<ManagedWindowLog>(m_display.name());
    if (!m_user->isConnected() || !m_windows->isConnected())
        return fail(QStringLiteral("no connection to the display"));
    if (!signIn())
        return false;

    m_fields = std::make_unique<FieldsWindowProcess>();
    if (!m_fields->waitUntilReady())
        return fail(QStringLiteral("the fields window did not show"));
    if (m_options.realMainProgram)
        return startRealMainProgram();

    m_mainProgram = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication,
                                                          QDBusConnection::sessionBus());
    if (!m_mainProgram->isRegistered())
        return fail(QStringLiteral("the main program's bus name is taken"));
    connect(m_mainProgram.get(), &InterProcessChannel::received, this,
            [this](const QString& name, const std::optional<QString>& object, const QVariantMap& userInfo) {
                m_received.append({name, object, userInfo});
            });
    if (!startHelper())
        return false;
    // The helper says that its store is ready in the turn that starts its services.
    if (!QTest::qWaitFor([this] { return !received(AppConfig::statsChangedNotification()).isEmpty(); },
                         startLimit))
        return fail(QStringLiteral("the helper's store did not become ready"));
    return settle() ? true : fail(QStringLiteral("the helper does not answer the main program"));
}

bool HelperEndToEnd::startHelper() {
    m_helper = std::make_unique<QProcess>();
    m_helper->setProgram(QStringLiteral(ORVO_HELPER_PROGRAM));
    m_helper->setProcessEnvironment(helperEnvironment());
    m_helper->setProcessChannelMode(QProcess::ForwardedChannels);
    m_helper->start();
    return m_helper->waitForStarted(startLimit) ? true : fail(QStringLiteral("the helper did not start"));
}

std::unique_ptr<QProcess> HelperEndToEnd::startMainProgram() const {
    auto program = std::make_unique<QProcess>();
    program->setProgram(QStringLiteral(ORVO_MAIN_PROGRAM));
    program->setProcessEnvironment(helperEnvironment());
    program->setProcessChannelMode(QProcess::SeparateChannels);
    program->start();
    return program;
}

bool HelperEndToEnd::startHelperByHand() {
    if (!startHelper())
        return false;
    // The helper owns its bus name once its quit path is in place, and opens the store after that (a
    // marker left by an earlier start of the same home may already read as upgraded).
    const QString helperName = InterProcessChannel::busName(InterProcessChannel::Role::helperApplication);
    if (!QTest::qWaitFor(
            [&] {
                QDBusConnection bus = QDBusConnection::sessionBus();
                AppConfig::sharedDefaults()->synchronize();
                return OrvoKeyboard::BusNameOwner::otherProcess(bus, helperName) == m_helper->processId() &&
                       AppConfig::sharedDefaults()->integer(
                           OrvoKeyboard::LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey) >=
                           OrvoKeyboard::LinuxDatabaseUpgradeCoordinator::upgradedMarker;
            },
            startLimit))
        return fail(QStringLiteral("the helper did not come up"));
    return true;
}

bool HelperEndToEnd::click(qint64 pid, const QString& name, const QString& roleName) {
    std::optional<QPoint> at;
    // Where the object's place has settled; the program may register on the bus only meanwhile.
    if (!QTest::qWaitFor(
            [&] {
                return (at = AccessibleApplication(pid).settledMiddleOf(name, roleName,
                                                                        std::chrono::seconds(2)))
                    .has_value();
            },
            startLimit))
        return false;
    m_user->movePointer(*at);
    m_user->click(1);
    return true;
}

bool HelperEndToEnd::startRealMainProgram() {
    m_monitor = std::make_unique<BusMonitor>();
    if (!m_monitor->isRunning())
        return fail(QStringLiteral("the bus monitor did not start"));
    const QString mainName = InterProcessChannel::busName(InterProcessChannel::Role::mainApplication);
    if (m_options.helperFirst && !startHelperByHand())
        return false;
    if (m_options.beforeMainProgram)
        m_options.beforeMainProgram();
    if (!startFixtureMainProgram())
        return false;
    // The helper tells the main program when its store is ready; the one the main program launched does
    // so once it runs.
    if (!m_options.helperFirst && m_options.waitForHelper &&
        !m_monitor->waitForPost(mainName, AppConfig::statsChangedNotification(), 1,
                                std::chrono::milliseconds(startLimit)))
        return fail(QStringLiteral("the launched helper's store did not become ready"));
    return true;
}

bool HelperEndToEnd::startFixtureMainProgram() {
    if (m_mainAppErrorsPath.isEmpty()) {
        m_mainAppErrorsPath = scratchPath(QStringLiteral("main-program")) + QStringLiteral("/errors.log");
        // What an earlier fixture's programs wrote is not this one's.
        QFile::remove(m_mainAppErrorsPath);
    }
    m_mainApp = std::make_unique<QProcess>();
    m_mainApp->setProgram(QStringLiteral(ORVO_MAIN_PROGRAM));
    m_mainApp->setProcessEnvironment(helperEnvironment());
    m_mainApp->setStandardOutputFile(QProcess::nullDevice());
    m_mainApp->setStandardErrorFile(m_mainAppErrorsPath, QIODevice::Append);
    m_mainApp->start();
    return m_mainApp->waitForStarted(startLimit) ? true
                                                 : fail(QStringLiteral("the main program did not start"));
}

bool HelperEndToEnd::killAndStartTheMainProgramAgain() {
    if (!m_mainApp || m_mainApp->state() == QProcess::NotRunning)
        return fail(QStringLiteral("the main program did not run"));
    ::kill(pid_t(m_mainApp->processId()), SIGKILL);
    if (!m_mainApp->waitForFinished(startLimit))
        return fail(QStringLiteral("the main program did not end on SIGKILL"));
    return startFixtureMainProgram();
}

std::optional<qint64> HelperEndToEnd::mainProgramAfter(qint64 previous) {
    std::optional<pid_t> owner;
    [[maybe_unused]] const bool found = QTest::qWaitFor(
        [&] {
            QDBusConnection bus = QDBusConnection::sessionBus();
            owner = OrvoKeyboard::BusNameOwner::otherProcess(
                bus, InterProcessChannel::busName(InterProcessChannel::Role::mainApplication));
            return owner && qint64(*owner) != previous;
        },
        startLimit);
    return found ? std::optional<qint64>(*owner) : std::nullopt;
}

QString HelperEndToEnd::mainProgramErrors() const {
    QFile file(m_mainAppErrorsPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<qint64> HelperEndToEnd::runningHelpers() {
    QList<qint64> pids;
    const OrvoKeyboard::RunningHelperProcesses helpers(
        {QStringLiteral(ORVO_HELPER_PROGRAM),
         InterProcessChannel::busName(InterProcessChannel::Role::helperApplication)});
    for (const auto& process : helpers.list())
        pids.append(process->pid());
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool HelperEndToEnd::signIn() {
    // As the main program signs in: an e-mail code at the authentication service, the credential and the
    // account record stored where both programs keep them.
    const CommonSettings::KeychainManager keychain(AppConfig::mainAppBundleId(),
                                                   AppConfig::keychainAccessGroup());
    const QString folder = QFileInfo(AppConfig::sharedDatabaseURL()).dir().absolutePath();
    QDir().mkpath(folder);
    const QString lockPath = folder + QStringLiteral("/platform-credential.lock");
    if (!m_options.signedIn) {
        // Signed out, whatever an earlier program left in the keyring the test services share.
        CommonAuth::TokenStorage(keychain, lockPath).clearPlatformToken();
        return true;
    }
    QNetworkAccessManager network;
    CommonAuth::AuthDiagnostics journal(false);
    CommonAuth::AuthClient auth(std::make_shared<CommonAuth::TokenStorage>(keychain, lockPath),
                                CommonAuth::PowSolver(10), network, journal);
    auth.configure(CommonAuth::AuthClient::Configuration{
        {CommonAuth::AuthEnvironment::Name::production, m_backEnd.baseUrl()},
        keychain,
        lockPath,
        QStringLiteral("mac_main_app"),
        CommonAuth::AuthClient::AuthenticationPolicy::registeredOnly});
    CommonAuth::AccountClient account(auth, network);
    account.configure(keychain);
    try {
        await(account.sendCode(accountEmail));
        await(account.login(accountEmail, QStringLiteral("123456")));
    } catch (const std::exception& error) {
        return fail(QStringLiteral("the sign-in failed: ") + QString::fromUtf8(error.what()));
    }
    if (!account.isLoggedIn() || !account.accountInfo())
        return fail(QStringLiteral("the sign-in left no account"));
    m_userId = account.accountInfo()->userId;
    m_credentialGeneration = account.currentCredentialGeneration();
    return true;
}

bool HelperEndToEnd::signInAgain() {
    if (!m_mainProgram)
        return fail(QStringLiteral("the real main program signs in through its own page"));
    const auto tell = [this](const QString& command) {
        m_mainProgram->post(AppConfig::commandNotification(), std::nullopt,
                            {{QStringLiteral("command"), command}});
    };
    const CommonSettings::KeychainManager keychain(AppConfig::mainAppBundleId(),
                                                   AppConfig::keychainAccessGroup());
    const QString lockPath = QFileInfo(AppConfig::sharedDatabaseURL()).dir().absolutePath() +
                             QStringLiteral("/platform-credential.lock");
    CommonAuth::TokenStorage(keychain, lockPath).clearPlatformToken();
    tell(QStringLiteral("resetAnalyticsIdentity"));
    if (!settle())
        return fail(QStringLiteral("the helper does not answer the main program"));
    if (!signIn())
        return false;
    tell(QStringLiteral("syncAnalyticsIdentity"));
    return settle() ? true : fail(QStringLiteral("the helper does not answer the main program"));
}

QProcessEnvironment HelperEndToEnd::helperEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    environment.insert(QStringLiteral("PULSE_SERVER"), m_audio->address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.remove(QStringLiteral("ORVO_UNIT_TEST"));
    // The program ends with its process-long tasks (the periodic token refresh) suspended, as every
    // program's event loop does; their frames are no leak to report.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QJsonObject origins;
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(m_backEnd.port());
    for (const QString& key : OrvoKeyboard::ServiceOriginOverride::keys())
        origins.insert(key, origin);
    const QString speech = QStringLiteral("http://127.0.0.1:%1").arg(m_speech.baseUrl().port());
    origins.insert(QStringLiteral("OrvoStreamingASROrigin"), speech);
    origins.insert(QStringLiteral("OrvoStreamingASREdgeOrigin"), speech);
    environment.insert(OrvoKeyboard::ServiceOriginOverride::environmentVariable,
                       QString::fromUtf8(QJsonDocument(origins).toJson(QJsonDocument::Compact)));
    return environment;
}

bool HelperEndToEnd::stopHelper() {
    if (!m_helper || m_helper->state() == QProcess::NotRunning)
        return fail(QStringLiteral("the helper did not run"));
    ::kill(pid_t(m_helper->processId()), SIGTERM);
    if (!m_helper->waitForFinished(startLimit))
        return fail(QStringLiteral("the helper did not end on SIGTERM"));
    if (m_helper->exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("the helper ended by signal %1").arg(m_helper->exitCode()));
    return m_helper->exitCode() == 0
               ? true
               : fail(QStringLiteral("the helper ended with status %1").arg(m_helper->exitCode()));
}

void HelperEndToEnd::killHelper() {
    if (!m_helper || m_helper->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_helper->processId()), SIGKILL);
    m_helper->waitForFinished(startLimit);
}

bool HelperEndToEnd::relaunchHelper() {
    m_received.clear();
    return startHelper();
}

bool HelperEndToEnd::restartHelper() {
    if (!relaunchHelper())
        return false;
    if (!QTest::qWaitFor([this] { return !received(AppConfig::statsChangedNotification()).isEmpty(); },
                         startLimit))
        return fail(QStringLiteral("the restarted helper's store did not become ready"));
    return settle() ? true : fail(QStringLiteral("the restarted helper does not answer the main program"));
}

void HelperEndToEnd::relaxOutputProtectionDeadlines() {
    qputenv(OrvoKeyboardHelper::RecordingOutputTimingOverride::environmentVariable.toUtf8(),
            R"({"initialProtectionDeadline":30000,"postStartProtectionDeadline":30000,)"
            R"("muteCallbackDeadline":5000})");
}

bool HelperEndToEnd::putAwayOnboardingHint() {
    if (!QTest::qWaitFor([this] { return m_windows->isShown(overlayTitle); }, startLimit))
        return fail(QStringLiteral("the onboarding hint did not show"));
    // The hint takes Escape once its window is there, a moment after it shows.
    return QTest::qWaitFor(
               [this] {
                   m_user->tap(XK_Escape);
                   return QTest::qWaitFor([this] { return !m_windows->isShown(overlayTitle); }, 300);
               },
               startLimit)
               ? true
               : fail(QStringLiteral("the onboarding hint did not go on Escape"));
}

qint64 HelperEndToEnd::recordCount() {
    const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
    if (!container)
        return -1;
    OrvoKeyboard::ModelContext context(container);
    return context.fetchCount<OrvoKeyboard::TranscriptionRecord>();
}

std::unique_ptr<PulseTestSources::Playback> HelperEndToEnd::playSpeech() {
    return std::make_unique<PulseTestSources::Playback>(
        QStringLiteral("privatesink"), qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"), m_audio->address());
}

QList<HelperEndToEnd::Notification> HelperEndToEnd::received(const QString& name) const {
    QList<Notification> found;
    for (const Notification& notification : m_received)
        if (notification.name == name)
            found.append(notification);
    return found;
}

bool HelperEndToEnd::settle() {
    const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_mainProgram->post(AppConfig::historyRetryCapabilityRequestNotification(), std::nullopt,
                        {{QStringLiteral("requestID"), requestID}});
    const auto isAnswer = [&](const Notification& notification) {
        return notification.name == AppConfig::historyRetryCapabilityResponseNotification() &&
               notification.userInfo.value(QStringLiteral("requestID")) == requestID;
    };
    const bool answered = QTest::qWaitFor(
        [&] { return std::any_of(m_received.begin(), m_received.end(), isAnswer); }, startLimit);
    m_received.removeIf(isAnswer);
    return answered;
}

} // namespace TestSupport
