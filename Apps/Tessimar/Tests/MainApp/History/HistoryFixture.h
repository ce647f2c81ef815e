#pragma once

#include "ManualTimeouts.h"
#include "ProgramChannelPair.h"
#include "StatsServiceFixture.h"

#include <CommonKit/Completion.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Services/HistoryListDataSource.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>
#include <TestSupport/PulseTestSources.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <MainApp/Services/HistoryRetryCoordinator.h>
#include <MainApp/Views/History/HistoryViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <memory>

// A page of the history list, after `gate` opened when there is one.
inline QCoro::Task<OrvoKeyboard::HistoryListQueryActor::Page>
gatedPage(std::shared_ptr<CommonKit::Completion<bool>> gate,
          std::shared_ptr<OrvoKeyboard::ModelContainer> container, QString query, qint64 offset,
          qint64 limit) {
    if (gate)
        co_await CommonKit::Completion<bool>::Awaiter(gate);
    co_return co_await OrvoKeyboard::HistoryListQueryActor(std::move(container)).page(query, offset, limit);
}

// What a history test program makes once, in its initTestCase: the channels, the program's test identity
// (with the keyring's access group, which the stored file names are encrypted under), and a PulseAudio
// server of its own that the program's player plays into from then on.
struct HistoryProgramParts {
    explicit HistoryProgramParts(const QString& name)
        : channels(name) {
        StoreTestSupport::useTestIdentity(name + QString::number(QCoreApplication::applicationPid()));
        if (server.isRunning())
            qputenv("PULSE_SERVER", server.address().toUtf8());
    }
    bool isReady() const { return channels.isRegistered() && server.isRunning(); }

    ProgramChannelPair channels;
    PulseTestSources::PrivateServer server;
};

// The history page's world in one piece: a personal store in a real SQLite file with the window's context
// and the statistics service on it, the recordings folder, the history player on a PulseAudio server of
// the test's own, the main program's retry client talking to a fake helper on the session bus (which
// answers each retry request as the test scripts it), an in-process notification center, the sidebar
// state, and waits that end only when the test fires them: the page's, and the retry client's time-outs.
// The channels are made once per test program (they name its identity), the rest per test.
struct HistoryWorld {
    // The fake helper's answer to the next retry requests: "success", a failure message, or silence.
    enum class Answer { success, failure, silence };

    explicit HistoryWorld(ProgramChannelPair& channels, PulseTestSources::PrivateServer& server)
        : channels(channels)
        , server(server) {
        QObject::connect(&channels.helper, &OrvoKeyboard::InterProcessChannel::received, &helperContext,
                         [this](const QString& name, const std::optional<QString>&,
                                const QVariantMap& request) { answer(name, request); });
        auto dependencies = TessimarCore::HistoryAudioPlaybackController::Dependencies::standard();
        dependencies.locate = [this](const QString& filename) -> std::optional<QString> {
            return stats.recordings->audioFileURL(filename);
        };
        player = std::make_unique<TessimarCore::HistoryAudioPlaybackController>(std::move(dependencies));
        retries = std::make_unique<OrvoKeyboard::HistoryRetryCoordinator>(
            channels.mainProgram,
            [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
                return retryTimeouts.sleep(duration, std::move(token));
            });
        stats.markConfigured(60);
        stats.make();
        stats.configureAndSettle(OrvoKeyboard::LifetimeStatsPolicy::disabled());
        notifications.observe(OrvoKeyboard::AppConfig::historyRetryCompletedNotification(), &notifications,
                              [this](const auto& notice) {
                                  retryCompletions.append(
                                      notice.userInfo.value(QStringLiteral("recordID")).toUuid());
                              });
    }
    ~HistoryWorld() {
        page.reset();
        player->stop();
        // The waits the page cancelled end on a later turn, inside this world's timeouts.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    OrvoKeyboard::HistoryViewModel::Collaborators collaborators(qint64 pageSize = 80) {
        OrvoKeyboard::HistoryViewModel::Collaborators made;
        made.context = stats.mainContext;
        OrvoKeyboard::HistoryListDataSource::Dependencies dependencies;
        dependencies.pageQuery = [this](std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                                        QString query, qint64 offset, qint64 limit) {
            return gatedPage(queryGate, std::move(container), std::move(query), offset, limit);
        };
        dataSource = std::make_shared<OrvoKeyboard::HistoryListDataSource>(pageSize, std::move(dependencies));
        QObject::connect(dataSource.get(), &OrvoKeyboard::HistoryListDataSource::pageRequested,
                         &helperContext, [this](const QString& query, qint64 offset, qint64 limit) {
                             pageRequests.append({query, offset, limit});
                         });
        QObject::connect(dataSource.get(), &OrvoKeyboard::HistoryListDataSource::loadFinished, &helperContext,
                         [this](bool) { ++loadsFinished; });
        made.dataSource = dataSource;
        made.tabState = &tabState;
        made.stats = stats.service.get();
        made.player = player.get();
        made.recordings = stats.recordings.get();
        made.retry = [retries = QPointer(retries.get())](QUuid recordID,
                                                         OrvoKeyboard::HistoryRetryCoordinator::Mode mode) {
            return retries->retry(recordID, mode);
        };
        made.notifications = &notifications;
        made.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return pageTimeouts.sleep(duration, std::move(token));
        };
        made.copyText = [this](const QString& text) { copied.append(text); };
        made.defaults = stats.standard;
        made.now = [this] { return now; };
        return made;
    }
    // A page over the store as it is, its first load done when it is active.
    OrvoKeyboard::HistoryViewModel& open(qint64 pageSize = 80, bool isActive = true) {
        const qsizetype before = loadsFinished;
        page = std::make_unique<OrvoKeyboard::HistoryViewModel>(collaborators(pageSize), isActive);
        if (isActive && !loadedSince(before))
            qWarning("The first page never loaded");
        return *page;
    }
    // Waits until a load that began after `mark` (a count of finished loads) has finished.
    bool loadedSince(qsizetype mark) {
        return QTest::qWaitFor([&] { return loadsFinished > mark && !dataSource->isLoadingMore(); });
    }

    // A successful record with `text`, created `minutesAgo` before now, with a recording `file` when given
    // (written to the recordings folder as `seconds` of silence unless it already exists).
    std::shared_ptr<OrvoKeyboard::TranscriptionRecord>
    record(const QString& text, qint64 minutesAgo = 0, const std::optional<QString>& file = std::nullopt,
           double seconds = 30) {
        auto made = stats.record(3, seconds);
        made->refinedText = text;
        made->createdAt = now.addSecs(-60 * minutesAgo);
        if (file) {
            const QString path = stats.recordingsFolder + QLatin1Char('/') + *file;
            if (!QFile::exists(path)) {
                QDir().mkpath(stats.recordingsFolder);
                StoreTestSupport::writeFile(path, TessimarCore::AudioRecorder::wrapPCMInWAV(
                                                      QByteArray(qsizetype(seconds * 16000) * 2, '\0')));
            }
            made->audioFilename = OrvoKeyboard::FieldEncryptor::encrypt(*file);
            made->audioFileSize = QFileInfo(path).size();
        }
        return made;
    }
    QList<QUuid> save(const std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>>& records) {
        return stats.save(records);
    }
    std::shared_ptr<OrvoKeyboard::TranscriptionRecord> stored(const QUuid& id) {
        OrvoKeyboard::ModelContext context(stats.container);
        const auto found = context.fetch<OrvoKeyboard::TranscriptionRecord>(
            {.predicate = OrvoKeyboard::Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id))});
        return found.empty() ? nullptr : found.front();
    }
    // The ids the page's list model has loaded, in order.
    QList<QUuid> loaded() const {
        QList<QUuid> ids;
        for (const auto& record : dataSource->records())
            ids.append(record->id);
        return ids;
    }

    void answer(const QString& name, const QVariantMap& request) {
        using OrvoKeyboard::AppConfig;
        if (name == AppConfig::historyRetryCapabilityRequestNotification()) {
            channels.helper.post(AppConfig::historyRetryCapabilityResponseNotification(), std::nullopt,
                                 {{QStringLiteral("requestID"), request.value(QStringLiteral("requestID"))},
                                  {QStringLiteral("protocolVersion"), 2},
                                  {QStringLiteral("supportedRetryModes"),
                                   QStringList{QStringLiteral("automatic"), QStringLiteral("fromAudio")}}});
            return;
        }
        if (name != AppConfig::historyRetryRequestNotification())
            return;
        retryRequests.append(request);
        if (nextAnswer == Answer::silence)
            return;
        QVariantMap result{{QStringLiteral("requestID"), request.value(QStringLiteral("requestID"))},
                           {QStringLiteral("recordID"), request.value(QStringLiteral("recordID"))},
                           {QStringLiteral("success"), nextAnswer == Answer::success}};
        if (nextAnswer == Answer::failure)
            result.insert(QStringLiteral("error"), failureMessage);
        if (holdAnswers) {
            heldAnswers.append(result);
            return;
        }
        channels.helper.post(AppConfig::historyRetryResultNotification(), std::nullopt, result);
    }
    // Sends the answers held back so far.
    void releaseAnswers() {
        for (const QVariantMap& result : std::exchange(heldAnswers, {}))
            channels.helper.post(OrvoKeyboard::AppConfig::historyRetryResultNotification(), std::nullopt,
                                 result);
    }

    struct PageRequest {
        QString query;
        qint64 offset = 0;
        qint64 limit = 0;
    };

    ProgramChannelPair& channels;
    PulseTestSources::PrivateServer& server;
    QObject helperContext;
    StatsServiceTesting::Fixture stats;
    QDateTime now = QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
    std::unique_ptr<TessimarCore::HistoryAudioPlaybackController> player;
    ManualTimeouts retryTimeouts;
    ManualTimeouts pageTimeouts;
    std::unique_ptr<OrvoKeyboard::HistoryRetryCoordinator> retries;
    OrvoKeyboard::LocalNotificationCenter notifications;
    OrvoKeyboard::LinuxSidebarTabState tabState;
    std::shared_ptr<OrvoKeyboard::HistoryListDataSource> dataSource;
    // When set, the list's queries wait for it.
    std::shared_ptr<CommonKit::Completion<bool>> queryGate;
    std::unique_ptr<OrvoKeyboard::HistoryViewModel> page;
    Answer nextAnswer = Answer::success;
    QString failureMessage = QStringLiteral("The recording is gone");
    bool holdAnswers = false;
    QList<QVariantMap> heldAnswers;
    QList<QVariantMap> retryRequests;
    QList<QUuid> retryCompletions;
    QList<PageRequest> pageRequests;
    qsizetype loadsFinished = 0;
    QStringList copied;
};
