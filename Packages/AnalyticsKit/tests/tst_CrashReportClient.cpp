#include "CrashTestConfiguration.h"
#include "LocalHttpServer.h"

#include <AnalyticsKit/CrashReportClient.h>
#include <AnalyticsKit/CrashReportFile.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/Error.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <memory>

using namespace AnalyticsKit;

namespace {

class TranscriptionFailure : public CommonKit::Error {
public:
    QString errorDescription() const override { return QStringLiteral("Transcription failed."); }
    QString technicalDescription() const override { return QStringLiteral("upstream said: hello world"); }
};

const QString reportsPath = QStringLiteral("/reports");

bool anyFrame(const CrashEvent& event, const std::function<bool(const CrashEvent::Frame&)>& test) {
    for (const CrashEvent::Exception& exception : event.exceptions) {
        for (const CrashEvent::Frame& frame : exception.stackTrace.value_or(QList<CrashEvent::Frame>())) {
            if (test(frame))
                return true;
        }
    }
    return false;
}

} // namespace

class tst_CrashReportClient : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<CrashReportClient> client;
    std::unique_ptr<CrashReporter> reporter;
    QString folder;
    int folderCount = 0;

    void start(AnalyticsPrivacyPolicy policy) {
        client = std::make_unique<CrashReportClient>();
        reporter = std::make_unique<CrashReporter>(*client);
        reporter->configure(crashTestConfiguration(server->address() + reportsPath, folder, policy));
        QVERIFY(reporter->isConfigured());
    }

    CrashEvent receivedReport(int index) {
        const QList<LocalHttpServer::Request> requests = server->requests(reportsPath);
        if (index >= requests.size())
            return {};
        return CrashReportFile::decode(requests.at(index).body).value_or(CrashEvent{});
    }

private Q_SLOTS:
    void init() {
        server = std::make_unique<LocalHttpServer>();
        folder = TestSupport::scratchPath(QStringLiteral("crash-reports-%1").arg(++folderCount));
    }

    void cleanup() {
        reporter.reset();
        client.reset();
        server.reset();
    }

    void fileRoundTrip() {
        CrashEvent event;
        event.eventId = QStringLiteral("0123456789abcdef0123456789abcdef");
        event.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        event.level = CrashEvent::Level::warning;
        event.message = QStringLiteral("message");
        event.user =
            CrashEvent::User{QStringLiteral("u"), {{QStringLiteral("n"), 3}, {QStringLiteral("b"), true}}};
        event.tags = QMap<QString, QString>{{QStringLiteral("error_type"), QStringLiteral("network")}};
        event.extras = QVariantMap{{QStringLiteral("ratio"), 0.5}, {QStringLiteral("big"), qint64(1) << 40}};
        event.fingerprint = QStringList{QStringLiteral("a"), QStringLiteral("b")};
        CrashEvent::Frame frame{QStringLiteral("f()"), QStringLiteral("/usr/lib/libx.so"), 16, 4096, false};
        event.exceptions.append(
            {QStringLiteral("SIGSEGV"), QStringLiteral("bad"), QList<CrashEvent::Frame>{frame}});
        event.exceptions.append({QStringLiteral("Other"), std::nullopt, std::nullopt});
        event.threads.append({7, true, QList<CrashEvent::Frame>{frame, {}}});
        event.breadcrumbs.append({event.timestamp, QStringLiteral("network"), std::nullopt,
                                  CrashEvent::Level::debug,
                                  QVariantMap{{QStringLiteral("stage"), QStringLiteral("x")}}});
        event.release = QStringLiteral("r");
        event.environment = QStringLiteral("e");
        event.dist = QStringLiteral("d");
        QCOMPARE(CrashReportFile::decode(CrashReportFile::encode(event)), event);

        QVERIFY(!CrashReportFile::decode(QByteArray("\xff\xff\xff garbage", 12)));
        QVERIFY(!CrashReportFile::read(QDir(folder).filePath(QStringLiteral("missing.report"))));
    }

    // A value of a kind this version does not know is dropped; extras or breadcrumb data left with nothing
    // read as absent, the way the event is written again.
    void entriesWithoutReadableValuesReadAsAbsent_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("extras") << QByteArray("B\x04\n\x00\x12\x00", 6);
        QTest::newRow("breadcrumb data") << QByteArray("b\x06*\x04\n\x00\x12\x00", 8);
    }
    void entriesWithoutReadableValuesReadAsAbsent() {
        QFETCH(QByteArray, bytes);
        const std::optional<CrashEvent> event = CrashReportFile::decode(bytes);
        QVERIFY(event);
        QVERIFY(!event->extras);
        for (const CrashEvent::Breadcrumb& breadcrumb : event->breadcrumbs)
            QVERIFY(!breadcrumb.data);
        QCOMPARE(CrashReportFile::decode(CrashReportFile::encode(*event)), event);
    }

    // A level number this version does not know, even one outside the format's enumeration, reads as error.
    void unknownLevelsReadAsError_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("report 5") << QByteArray("\x18\x05", 2);
        QTest::newRow("report 2^32-1") << QByteArray("\x18\xff\xff\xff\xff\x0f", 6);
        QTest::newRow("breadcrumb 2^32-1") << QByteArray("\x18\x00\x62\x06\x20\xff\xff\xff\xff\x0f", 10);
    }
    void unknownLevelsReadAsError() {
        QFETCH(QByteArray, bytes);
        const std::optional<CrashEvent> event = CrashReportFile::decode(bytes);
        QVERIFY(event);
        if (event->breadcrumbs.isEmpty())
            QCOMPARE(event->level, CrashEvent::Level::error);
        for (const CrashEvent::Breadcrumb& breadcrumb : event->breadcrumbs)
            QCOMPARE(breadcrumb.level, CrashEvent::Level::error);
        QCOMPARE(CrashReportFile::decode(CrashReportFile::encode(*event)), event);
    }

    void capturedErrorIsScrubbedSentAndDeleted() {
        start(AnalyticsPrivacyPolicy::production);
        reporter->setAccountUser(QStringLiteral("user-1"), QStringLiteral("auth-1"),
                                 QStringLiteral("device-1"));
        reporter->addBreadcrumb(QStringLiteral("voice_pipeline"), QStringLiteral("recording_stop_phase"),
                                CrashEvent::Level::info,
                                QVariantMap{{QStringLiteral("stage"), QStringLiteral("encoder")},
                                            {QStringLiteral("outcome"), QStringLiteral("end")}});
        reporter->addBreadcrumb(QStringLiteral("clipboard"), QStringLiteral("copied text"),
                                CrashEvent::Level::info);
        reporter->captureError(
            TranscriptionFailure(), QStringLiteral("network"), QStringLiteral("asr"),
            {{QStringLiteral("asr_provider"), QStringLiteral("asr-a")}},
            {{QStringLiteral("word_count"), 3}, {QStringLiteral("text"), QStringLiteral("hi")}});
        QVERIFY(server->waitForRequests(reportsPath, 1));
        const LocalHttpServer::Request request = server->requests(reportsPath).at(0);
        QCOMPARE(request.contentType, QByteArrayLiteral("application/x-protobuf"));

        const CrashEvent report = receivedReport(0);
        QCOMPARE(report.level, CrashEvent::Level::error);
        QCOMPARE(report.release, QStringLiteral("app.orvokeyboard.test@1.0.0+7"));
        QCOMPARE(report.exceptions.size(), 1);
        QCOMPARE(report.exceptions[0].type, QStringLiteral("(anonymous namespace)::TranscriptionFailure"));
        QCOMPARE(report.exceptions[0].value, QStringLiteral("[scrubbed]"));
        QVERIFY(anyFrame(report, [](const CrashEvent::Frame& frame) { return frame.inApp == true; }));
        QVERIFY(!report.user);
        QCOMPARE(*report.tags,
                 (QMap<QString, QString>{{QStringLiteral("error_type"), QStringLiteral("network")},
                                         {QStringLiteral("error_stage"), QStringLiteral("asr")},
                                         {QStringLiteral("platform"), QStringLiteral("macos")},
                                         {QStringLiteral("app_variant"), QStringLiteral("official")},
                                         {QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                         {QStringLiteral("build_type"), QStringLiteral("official")}}));
        QCOMPARE(*report.extras, (QVariantMap{{QStringLiteral("word_count"), 3}}));
        QCOMPARE(report.breadcrumbs.size(), 1);
        QVERIFY(!report.breadcrumbs[0].message);
        QVERIFY(!request.body.contains("hello world"));
        QVERIFY(!request.body.contains("user-1"));

        QTRY_VERIFY(client->pendingReports().isEmpty());
        QCOMPARE(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    }

    void developerKeepsIdentity() {
        start(AnalyticsPrivacyPolicy::developer);
        reporter->setAnonymousUser(QStringLiteral("auth-1"), QStringLiteral("device-1"));
        // Identifiers left out keep their stored values.
        reporter->setAccountUser(QStringLiteral("user-1"));
        reporter->captureError(TranscriptionFailure(), QStringLiteral("auth"), QStringLiteral("refine"));
        QVERIFY(server->waitForRequests(reportsPath, 1));
        CrashEvent report = receivedReport(0);
        QVERIFY(report.user);
        QCOMPARE(report.user->id, QStringLiteral("user-1"));
        QCOMPARE(report.user->data,
                 (QVariantMap{{QStringLiteral("platform_user_id"), QStringLiteral("user-1")},
                              {QStringLiteral("auth_user_id"), QStringLiteral("auth-1")},
                              {QStringLiteral("device_id"), QStringLiteral("device-1")}}));
        QCOMPARE(report.tags->value(QStringLiteral("platform_user_id")), QStringLiteral("user-1"));
        QCOMPARE(report.exceptions[0].value, QStringLiteral("[scrubbed]"));

        reporter->clearIdentity();
        reporter->captureError(TranscriptionFailure(), QStringLiteral("auth"), QStringLiteral("refine"));
        QVERIFY(server->waitForRequests(reportsPath, 2));
        report = receivedReport(1);
        QVERIFY(!report.user);
        QVERIFY(!report.tags->contains(QStringLiteral("platform_user_id")));
    }

    void refusedReportWaitsForTheNextAttempt_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("service unavailable") << 503 << true;
        QTest::newRow("too many requests") << 429 << true;
        QTest::newRow("bad request is never retried") << 400 << false;
    }

    void refusedReportWaitsForTheNextAttempt() {
        QFETCH(int, status);
        QFETCH(bool, kept);
        server->setDefaultReply(reportsPath, {status, {}});
        start(AnalyticsPrivacyPolicy::production);
        reporter->captureError(TranscriptionFailure(), QStringLiteral("server_error"),
                               QStringLiteral("refine"));
        QVERIFY(server->waitForRequests(reportsPath, 1));
        // Joins the attempt under way, or makes another that meets the same answer.
        TestSupport::await(client->sendPendingReports());
        QCOMPARE(client->pendingReports().size(), kept ? 1 : 0);
        if (!kept)
            return;

        server->setDefaultReply(reportsPath, {200, {}});
        TestSupport::await(client->sendPendingReports());
        QVERIFY(client->pendingReports().isEmpty());
        const QList<LocalHttpServer::Request> requests = server->requests(reportsPath);
        QVERIFY(requests.size() >= 2);
        QCOMPARE(requests.last().body, requests.first().body);
    }

    void rateLimitedErrorsAreNotKept() {
        server->setDefaultReply(reportsPath, {503, {}});
        start(AnalyticsPrivacyPolicy::production);
        for (int i = 0; i < 7; ++i)
            reporter->captureError(TranscriptionFailure(), QStringLiteral("network"), QStringLiteral("asr"));
        reporter->captureError(TranscriptionFailure(), QStringLiteral("no_speech"), QStringLiteral("asr"));
        QCOMPARE(client->pendingReports().size(), 5);
    }

    void damagedCrashReportIsDiscarded() {
        QVERIFY(QDir().mkpath(folder));
        QFile damaged(QDir(folder).filePath(QStringLiteral("damaged.crash")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("\x0a\xff\xff\xff\xff not a report");
        damaged.close();
        start(AnalyticsPrivacyPolicy::production);
        QVERIFY(!damaged.exists());
        QVERIFY(client->pendingReports().isEmpty());
        QTest::qWait(50);
        QCOMPARE(server->requests(reportsPath).size(), 0);
    }

    void fatalSignalLeavesAReportForTheNextStart_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("killWith");
        QTest::addColumn<QString>("exceptionType");
        QTest::newRow("null pointer write") << "segv" << 0 << "SIGSEGV";
        QTest::newRow("abort") << "abort" << 0 << "SIGABRT";
        QTest::newRow("killed with SIGBUS") << "wait" << SIGBUS << "SIGBUS";
        QTest::newRow("killed with SIGILL") << "wait" << SIGILL << "SIGILL";
    }

    void fatalSignalLeavesAReportForTheNextStart() {
        QFETCH(QString, mode);
        QFETCH(int, killWith);
        QFETCH(QString, exceptionType);

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(CRASHING_PROGRAM), {folder, mode});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), QByteArrayLiteral("ready"));
        if (killWith != 0)
            QCOMPARE(::kill(pid_t(child.processId()), killWith), 0);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // One raw report, readable, with the signal and the stack.
        const QStringList crashFiles = QDir(folder).entryList({QStringLiteral("*.crash")}, QDir::Files);
        QCOMPARE(crashFiles.size(), 1);
        QCOMPARE(QFileInfo(QDir(folder).filePath(crashFiles[0])).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const std::optional<CrashEvent> raw = CrashReportFile::read(QDir(folder).filePath(crashFiles[0]));
        QVERIFY(raw);
        QCOMPARE(raw->level, CrashEvent::Level::fatal);
        QCOMPARE(raw->exceptions.size(), 1);
        QCOMPARE(raw->exceptions[0].type, exceptionType);
        QVERIFY(raw->threads.size() == 1 && raw->threads[0].crashed);
        // main() of the crashing program is on every stack.
        QVERIFY(anyFrame(*raw, [](const CrashEvent::Frame& frame) { return frame.inApp == true; }));
        QCOMPARE(raw->user->id, QStringLiteral("user-1"));
        QCOMPARE(raw->tags->value(QStringLiteral("secret")), QStringLiteral("never leaves"));

        // The next start sends it through the before-send hook and deletes it once accepted.
        start(AnalyticsPrivacyPolicy::production);
        QVERIFY(server->waitForRequests(reportsPath, 1));
        const CrashEvent sent = receivedReport(0);
        QCOMPARE(sent.level, CrashEvent::Level::fatal);
        QCOMPARE(sent.exceptions[0].type, exceptionType);
        QCOMPARE(sent.exceptions[0].value, QStringLiteral("[scrubbed]"));
        QCOMPARE(sent.release, QStringLiteral("app.orvokeyboard.test@1.0.0+7"));
        QVERIFY(!sent.user);
        QVERIFY(!sent.tags->contains(QStringLiteral("secret")));
        QVERIFY(!sent.tags->contains(QStringLiteral("platform_user_id")));
        QCOMPARE(sent.tags->value(QStringLiteral("build_type")), QStringLiteral("official"));
        QCOMPARE(sent.breadcrumbs.size(), 1);
        QCOMPARE(sent.breadcrumbs[0].data,
                 (QVariantMap{{QStringLiteral("stage"), QStringLiteral("encoder")},
                              {QStringLiteral("outcome"), QStringLiteral("begin")}}));
        if (mode == QLatin1String("abort")) {
            // Frames of the earlier run are named from the same libraries loaded now.
            QVERIFY(anyFrame(sent, [](const CrashEvent::Frame& frame) {
                return frame.function && frame.function->contains(QLatin1String("abort"));
            }));
        }
        QTRY_VERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
    }
};

ORVO_TEST_MAIN(tst_CrashReportClient)
#include "tst_CrashReportClient.moc"
