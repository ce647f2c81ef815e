#include "SavingFixture.h"

#include "SessionFixture.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReportFile.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/Completion.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationRefinement.h>

using namespace OrvoKeyboard;
using TessimarCore::TranscriptionAudioAttachment;

namespace OrvoKeyboardHelper::Testing {

namespace {

QDBusConnection savingFixtureConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

QString storeFile(const QString& storeFolder, const QTemporaryDir& folder, const QString& name) {
    return storeFolder.isEmpty() ? folder.filePath(name) : storeFolder + QLatin1Char('/') + name;
}

} // namespace

DictationContext editorContext() {
    DictationContext context;
    context.bundleId = QStringLiteral("org.example.editor");
    context.appName = QStringLiteral("Editor");
    context.appType = AppType::ide;
    InputContext input;
    input.isEditable = true;
    input.selectedText = QStringLiteral("héllo");
    input.selectedRangeLength = 5;
    context.inputContext = input;
    return context;
}

SavingFixture::SavingFixture(bool withStore,
                             const std::function<void(MenuBarAppState::Collaborators&)>& adjust,
                             const QString& storeFolder)
    : helperChannel(std::make_shared<InterProcessChannel>(InterProcessChannel::Role::helperApplication,
                                                          savingFixtureConnection(QStringLiteral("helper"))))
    , mainProgram(InterProcessChannel::Role::mainApplication, savingFixtureConnection(QStringLiteral("main")))
    , container(DatabaseMigrator::openFullContainer(
          storeFile(storeFolder, folder, QStringLiteral("personal.sqlite")),
          storeFile(storeFolder, folder, QStringLiteral("cache.sqlite"))))
    , context(std::make_shared<ModelContext>(container)) {
    auto collaborators = sessionCollaborators();
    collaborators.statsDefaults =
        std::make_shared<CommonSettings::UserDefaults>(folder.filePath(QStringLiteral("shared.conf")));
    collaborators.statsLockURL = folder.filePath(QStringLiteral("stats-mutation.lock"));
    collaborators.channel = helperChannel;
    if (adjust)
        adjust(collaborators);
    session = makeSession(std::move(collaborators));
    if (withStore)
        session->configure(context, container,
                           preparedLifetimeStore(container,
                                                 std::make_shared<CommonSettings::UserDefaults>(
                                                     folder.filePath(QStringLiteral("shared.conf"))),
                                                 folder.filePath(QStringLiteral("stats-mutation.lock"))));
    // Events an earlier test posted reach the main thread first, before this test's recorder.
    QCoreApplication::processEvents();
    AnalyticsKit::Analytics::shared().configure({analytics});
    // A finished dictation.
    session->dictation().transcript.original = QStringLiteral("raw words here");
    session->setTranscribedText(QStringLiteral("Raw words here, refined."));
    session->setCurrentMode(TessimarCore::OutputMode::chat);
    session->dictation().transcript.detectedLanguage = QStringLiteral("en");
    session->dictation().recording.duration = 3.5;
    session->contexts().setCurrentContext(editorContext());
    session->refinement().setLastRefineModel(QStringLiteral("model-x"));
    session->dictation().refine.translationLanguage = QStringLiteral("French");
    session->dictation().setStopAudioAttachment(
        TranscriptionAudioAttachment{{QStringLiteral("take.ogg"), 3500, 2048}, QStringLiteral("audio/ogg")});
}

std::vector<std::shared_ptr<TranscriptionRecord>> SavingFixture::stored() const {
    ModelContext fresh(container);
    return fresh.fetch<TranscriptionRecord>();
}

std::shared_ptr<TranscriptionRecord>
SavingFixture::insertRecord(const std::function<void(TranscriptionRecord&)>& change) {
    auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("first try"),
                                                        std::nullopt, QStringLiteral("Direct"), std::nullopt,
                                                        7.5, QStringLiteral("dictation"), std::nullopt);
    record->setEncryptedText(QStringLiteral("first try"));
    record->createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
    change(*record);
    ModelContext other(container);
    other.insert(record);
    other.save();
    return record;
}

QStringList SavingFixture::notifiedIDs(int expected) {
    while (announcedIDs().size() < expected) {
        if (!mainProgramReceived.wait(10000))
            break;
    }
    QTest::qWait(50);
    return announcedIDs();
}

QStringList SavingFixture::announcedIDs() const {
    QStringList ids;
    for (const auto& call : mainProgramReceived) {
        if (call.at(0).toString() != AppConfig::transcriptionCompleteNotification())
            continue;
        const QVariantMap info = call.at(2).toMap();
        if (info.keys() == QStringList{QStringLiteral("recordID")})
            ids.append(info.value(QStringLiteral("recordID")).toString());
        else
            ids.append(QStringLiteral("unexpected payload"));
    }
    return ids;
}

QList<AnalyticsKit::AnalyticsEvent> SavingFixture::outcomeEvents() {
    QCoreApplication::processEvents();
    QList<AnalyticsKit::AnalyticsEvent> events;
    for (const auto& event : analytics->events) {
        if (event.name.startsWith(QLatin1String("voice_capture_")))
            events.append(event);
    }
    return events;
}

QStringList SavingFixture::eventNames() {
    QStringList names;
    for (const auto& event : outcomeEvents())
        names.append(event.name);
    return names;
}

std::exception_ptr failStopKeepingRecording(TessimarCore::LLMTranscriptionService& service) {
    using Output = TessimarCore::StopAudioPersistence::Output;
    TessimarCore::StopTranscriptionSnapshot snapshot;
    snapshot.sessionToken = service.sessionToken();
    snapshot.stopRequestedAt = QDateTime::currentDateTimeUtc();
    // One second of captured audio.
    snapshot.pcmData = QByteArray(32000, '\x01');
    snapshot.audioPersistTask = std::make_shared<CommonKit::Completion<std::optional<Output>>>();
    snapshot.audioPersistTask->resolve(Output{QByteArrayLiteral("OggS recording"), QStringLiteral("ogg"),
                                              TessimarCore::AudioFileInfo{"failed-take.ogg", 1000, 4096},
                                              0.02});
    try {
        TestSupport::await(service.finishStopTranscription(snapshot));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void SavingCrashService::prepare() {
    CommonKit::BundleInfo::setMain(
        {QStringLiteral("org.orvokeyboard.tests.saving%1").arg(QCoreApplication::applicationPid()),
         QStringLiteral("2.4.0"),
         QStringLiteral("1"),
         {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    m_service.setHandler("POST", route, [](const TestSupport::RecordedRequest&) {
        return TestSupport::StandInReply::empty(200);
    });
    AnalyticsKit::CrashReporter::Configuration reporting;
    reporting.dsn = m_service.baseUrl().toString() + QLatin1Char('/') + route;
    reporting.environment = QStringLiteral("official");
    reporting.release = QStringLiteral("app.orvokeyboard.test@2.4.0+1");
    reporting.platform = QStringLiteral("macos");
    reporting.appVersion = QStringLiteral("2.4.0");
    reporting.buildType = QStringLiteral("official");
    reporting.reportsDirectory = TestSupport::scratchPath(QStringLiteral("crash-reports"));
    // Every tag as the session gives it; the production policy keeps only its own list.
    reporting.privacyPolicy = AnalyticsKit::AnalyticsPrivacyPolicy::developer;
    AnalyticsKit::CrashReporter::shared().configure(reporting);
}

QList<AnalyticsKit::CrashEvent> SavingCrashService::reportsSince(qsizetype from) const {
    QList<AnalyticsKit::CrashEvent> reports;
    const auto requests = m_service.requests(route);
    for (qsizetype index = from; index < requests.size(); ++index)
        reports.append(AnalyticsKit::CrashReportFile::decode(requests.at(index).body)
                           .value_or(AnalyticsKit::CrashEvent{}));
    return reports;
}

} // namespace OrvoKeyboardHelper::Testing
