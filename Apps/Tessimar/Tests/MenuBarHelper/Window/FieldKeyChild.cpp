// The helper's store preparation and its first dictation's record, against whatever keyring the session
// bus it inherits offers, while another process holds the field-encryption key's lock for 3 s in each of
// the two phases. A 10 ms timer runs through both; the worst gap between its ticks in each is reported.
//
//   OrvoKeyboardHelperFieldKeyChild install
//     stores a key and makes the store, as the main program leaves them (prints "installed")
//   OrvoKeyboardHelperFieldKeyChild dictate
//     "prepared=<0|1> preparation-ms=<n> preparation-gap-ms=<n> stop-ms=<n> stop-gap-ms=<n> records=<n>
//      encrypt-failed=<0|1>"
//
// The identity comes from ORVO_CHILD_IDENTITY, so it matches the test that started it.

#include "../LiveDictationSession.h"
#include "../SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <Services/HelperDatabasePreparation.h>
#include <cstdio>

using namespace OrvoKeyboard;
using namespace OrvoKeyboardHelper;

namespace {

constexpr int lockHoldSeconds = 3;

// The longest time between two ticks of a 10 ms timer from start() to stop().
class GapMeter {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start(10);
    }
    void stop() {
        m_worst = std::max(m_worst, m_clock.elapsed() - m_last);
        m_timer.stop();
    }
    qint64 worst() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Another process that holds the key's lock for a few seconds from the moment it says so.
std::unique_ptr<QProcess> holdKeyLock() {
    const QString folder = QFileInfo(AppConfig::sharedDatabaseURL()).absolutePath();
    QDir().mkpath(folder);
    auto holder = std::make_unique<QProcess>();
    holder->start(QStringLiteral("flock"),
                  {folder + QStringLiteral("/field-encryption-key.lock"), QStringLiteral("sh"),
                   QStringLiteral("-c"), QStringLiteral("echo held; sleep %1").arg(lockHoldSeconds)});
    if (!QTest::qWaitFor([&] { return holder->canReadLine(); }, 10000))
        qFatal("the lock holder did not start");
    return holder;
}

int dictate() {
    GapMeter meter;
    std::unique_ptr<QProcess> holder = holdKeyLock();
    meter.start();
    QElapsedTimer preparationClock;
    preparationClock.start();
    HelperDatabasePreparation preparation(
        {{}, {}, [](std::shared_ptr<ModelContainer>) -> QCoro::Task<> { co_return; }, [] {}});
    preparation.startIfNeeded();
    const bool ended =
        QTest::qWaitFor([&] { return preparation.isReady() || !preparation.isPreparing(); }, 30000);
    const qint64 preparationMS = preparationClock.elapsed();
    meter.stop();
    const qint64 preparationGap = meter.worst();
    holder->waitForFinished();
    if (!ended || !preparation.isReady()) {
        std::printf("prepared=0\n");
        return 0;
    }

    LiveDictationSession dictation(Testing::sessionCollaborators());
    MenuBarAppState& session = dictation.session();
    const std::shared_ptr<ModelContainer> container = preparation.modelContainer();
    session.configure(std::make_shared<ModelContext>(container), container,
                      Testing::preparedLifetimeStore(container, AppConfig::sharedDefaults(), std::nullopt));
    // Nothing heard in a second and a half: the stop keeps the recording as a record at once.
    dictation.scriptFinal(QStringLiteral(" "));
    if (!dictation.pressAndHold())
        qFatal("the recording did not start");
    dictation.capture(1.5);

    holder = holdKeyLock();
    meter.start();
    QElapsedTimer stopClock;
    stopClock.start();
    dictation.release(2000);
    const auto records = [&] { return ModelContext(container).fetchCount<TranscriptionRecord>(); };
    const auto encryptFailed = [&] {
        return dictation.harness.log->count(QStringLiteral(
                   "Failed to encrypt empty_transcription record fields; aborting save: ")) > 0;
    };
    // The stand-ins' clock keeps pace with the real one.
    qint64 moved = 0;
    while ((records() == 0 && !encryptFailed()) ||
           !dictation.machine().state().is<TessimarCore::AppState::Idle>()) {
        if (stopClock.elapsed() > 30000)
            break;
        QTest::qWait(10);
        const qint64 now = stopClock.elapsed();
        if (now > moved)
            dictation.harness.time.advance(std::chrono::milliseconds(now - moved),
                                           std::chrono::milliseconds(now - moved));
        moved = now;
    }
    const qint64 stopMS = stopClock.elapsed();
    meter.stop();
    holder->waitForFinished();
    std::printf("prepared=1 preparation-ms=%lld preparation-gap-ms=%lld stop-ms=%lld stop-gap-ms=%lld "
                "records=%lld encrypt-failed=%d\n",
                static_cast<long long>(preparationMS), static_cast<long long>(preparationGap),
                static_cast<long long>(stopMS), static_cast<long long>(meter.worst()),
                static_cast<long long>(records()), encryptFailed() ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CommonKit::BundleInfo::setMain(
        {QStringLiteral("org.orvokeyboard.tests.") +
             qEnvironmentVariable("ORVO_CHILD_IDENTITY", QStringLiteral("fieldkey")),
         QStringLiteral("2.4.0"),
         QStringLiteral("1"),
         {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    const QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("install")}) {
        FieldEncryptor::encrypt(QStringLiteral("first"));
        if (!LinuxDatabaseUpgradeCoordinator::openSharedStore(LinuxDatabaseUpgradeRole::mainApplication))
            return 1;
        std::printf("installed\n");
        return 0;
    }
    if (args == QStringList{QStringLiteral("dictate")})
        return dictate();
    std::fputs("usage: OrvoKeyboardHelperFieldKeyChild install|dictate\n", stderr);
    return 2;
}
