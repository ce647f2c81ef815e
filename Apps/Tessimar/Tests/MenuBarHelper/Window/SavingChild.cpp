// Saves one finished dictation, whose text went in and whose recording was stored, through the helper's
// session, against whatever keyring the session bus it inherits offers, and reports what came of it on
// one line:
//
//   OrvoKeyboardHelperSavingChild <store folder>
//     "saved=<0|1> rows=<n> events=<n> posted=<n> encrypt-failed=<0|1> recordings=<n>"
//
// rows counts the records in the store afterwards, events the dictation outcome events, posted the
// ".transcriptionComplete" messages a stand-in main program on the same bus received, recordings the
// files in the recordings folder. The identity comes from ORVO_CHILD_IDENTITY, so it matches the test
// that started it.

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsProvider.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UnifiedLog.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <Dictation/DictationHistorySaving.h>
#include <State/MenuBarAppState.h>
#include <cstdio>

using namespace OrvoKeyboard;
using namespace OrvoKeyboardHelper;

namespace {

class CountingAnalytics : public AnalyticsKit::AnalyticsProvider {
public:
    int outcomes = 0;
    QString name() const override { return QStringLiteral("counting"); }
    void configure() override {}
    void track(const AnalyticsKit::AnalyticsEvent& event) override {
        if (event.name.startsWith(QLatin1String("voice_capture_")))
            ++outcomes;
    }
    void setUserId(const std::optional<QString>&) override {}
    void setUserProperty(const std::optional<QString>&, const QString&) override {}
};

// Notes whether the save gave up because the record's fields could not be encrypted.
class EncryptionFailureLog : public CommonKit::UnifiedLog {
public:
    bool sawFailure = false;
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString&, const QString& line) override {
        if (line.contains(QLatin1String("Failed to encrypt transcription record fields; aborting save: ")))
            sawFailure = true;
    }
};

void runEventsFor(std::chrono::milliseconds span) {
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: OrvoKeyboardHelperSavingChild <store folder>\n", stderr);
        return 2;
    }
    const QString identity = qEnvironmentVariable("ORVO_CHILD_IDENTITY", QStringLiteral("saving"));
    CommonKit::BundleInfo::setMain(
        {QStringLiteral("org.orvokeyboard.tests.") + identity,
         QStringLiteral("2.4.0"),
         QStringLiteral("1"),
         {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    const auto log = std::make_shared<EncryptionFailureLog>();
    CommonKit::LogKit::shared().setUnifiedLog(log);

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const auto container = DatabaseMigrator::openFullContainer(
        folder.filePath(QStringLiteral("personal.sqlite")), folder.filePath(QStringLiteral("cache.sqlite")));
    const auto context = std::make_shared<ModelContext>(container);

    InterProcessChannel mainProgram(InterProcessChannel::Role::mainApplication,
                                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, "main"));
    int posted = 0;
    QObject::connect(&mainProgram, &InterProcessChannel::received,
                     [&posted](const QString& name, const std::optional<QString>&, const QVariantMap&) {
                         if (name == AppConfig::transcriptionCompleteNotification())
                             ++posted;
                     });
    auto analytics = std::make_shared<CountingAnalytics>();
    AnalyticsKit::Analytics::shared().configure({analytics});

    MenuBarAppState::Collaborators collaborators;
    collaborators.statsDefaults =
        std::make_shared<CommonSettings::UserDefaults>(folder.filePath(QStringLiteral("shared.conf")));
    collaborators.statsChangedNotificationName = AppConfig::statsChangedNotification();
    collaborators.statsLockURL = folder.filePath(QStringLiteral("stats-mutation.lock"));
    collaborators.channel = std::make_shared<InterProcessChannel>(
        InterProcessChannel::Role::helperApplication,
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "helper"));
    collaborators.quitHelper = [] {};
    collaborators.shortcutConfiguration = [] {
        return TessimarCore::ShortcutConfiguration::defaultConfiguration();
    };
    collaborators.frontmostBundleIdentifier = [] { return QString(); };
    if (!mainProgram.isRegistered() || !collaborators.channel->isRegistered()) {
        std::fputs("bus names unavailable\n", stderr);
        return 3;
    }
    int saved = 0;
    {
        MenuBarAppState session(std::move(collaborators));
        // The helper keeps its lifetime store once the totals row is prepared.
        LifetimeStatsMigrationActor(container).prepare(
            {}, folder.filePath(QStringLiteral("stats-mutation.lock")));
        session.configure(context, container,
                          std::make_shared<LifetimeStatsStore>(
                              container, std::make_shared<CommonSettings::UserDefaults>(
                                             folder.filePath(QStringLiteral("shared.conf")))));
        session.dictation().transcript.original = QStringLiteral("raw words here");
        session.setTranscribedText(QStringLiteral("Raw words here, refined."));
        session.dictation().recording.duration = 3.5;
        const std::optional<TessimarCore::AudioFileInfo> recording =
            QCoro::waitFor(TessimarCore::RecordingHistoryManager::shared().saveAudioFileInBackground(
                QByteArray(4096, 'a'), 3500, QStringLiteral("ogg")));
        if (!recording) {
            std::fputs("recording not stored\n", stderr);
            return 4;
        }
        session.dictation().setStopAudioAttachment(
            TessimarCore::TranscriptionAudioAttachment{*recording, QStringLiteral("audio/ogg")});
        saved = session.historySaving().saveTranscriptionRecord(
                    false, OrvoKeyboardHelper::LifetimeStatistics::FoldScheduling::afterTextInsertion)
                    ? 1
                    : 0;
        // Long enough for a post to cross the bus.
        runEventsFor(std::chrono::milliseconds(saved ? 2000 : 500));
    }
    runEventsFor(std::chrono::milliseconds(50));
    const auto rows = ModelContext(container).fetchCount<TranscriptionRecord>();
    const qsizetype recordings =
        QDir(TessimarCore::RecordingHistoryManager::shared().historyDirectory().value_or(QString()))
            .entryList(QDir::Files)
            .size();
    std::printf("saved=%d rows=%lld events=%d posted=%d encrypt-failed=%d recordings=%lld\n", saved,
                static_cast<long long>(rows), analytics->outcomes, posted, log->sawFailure ? 1 : 0,
                static_cast<long long>(recordings));
    return 0;
}
