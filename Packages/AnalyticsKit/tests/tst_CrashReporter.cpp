#include <AnalyticsKit/CrashReportClient.h>
#include <AnalyticsKit/CrashReporter.h>
#include <TestSupport/TestMain.h>

using namespace AnalyticsKit;

Q_DECLARE_METATYPE(AnalyticsKit::CrashEvent)

namespace {

using Frames = QList<CrashEvent::Frame>;

CrashEvent::Frame frame(const char* function, bool inApp = false) {
    CrashEvent::Frame result;
    if (function)
        result.function = QString::fromUtf8(function);
    result.inApp = inApp;
    return result;
}

CrashEvent eventWith(const QString& exceptionType, const Frames& frames,
                     CrashEvent::Level level = CrashEvent::Level::error) {
    CrashEvent event;
    event.eventId = QStringLiteral("0123456789abcdef0123456789abcdef");
    event.level = level;
    event.exceptions.append({exceptionType, QStringLiteral("details"), frames});
    return event;
}

CrashEvent appHang(const Frames& frames, CrashEvent::Level level = CrashEvent::Level::error) {
    return eventWith(QStringLiteral("App Hanging"), frames, level);
}

const Frames idleMainThread{frame("mach_msg2_trap"),
                            frame("__CFRunLoopServiceMachPort"),
                            frame(nullptr),
                            frame("CFRunLoopRunSpecific"),
                            frame("RunCurrentEventLoopInMode"),
                            frame("-[NSApplication run]"),
                            frame("NSApplicationMain"),
                            frame("main")};

CrashReporter::Configuration configuration(AnalyticsPrivacyPolicy policy, const QString& buildType = {}) {
    CrashReporter::Configuration result;
    result.buildType = buildType.isEmpty() ? QStringLiteral("official") : buildType;
    result.privacyPolicy = policy;
    return result;
}

CrashEvent rateLimitedError(const QString& type, const QString& stage) {
    CrashEvent event = eventWith(QStringLiteral("CommonAuth::ASRError"), {frame("transcribe", true)});
    event.tags =
        QMap<QString, QString>{{QStringLiteral("error_type"), type}, {QStringLiteral("error_stage"), stage}};
    return event;
}

} // namespace

class tst_CrashReporter : public QObject {
    Q_OBJECT

    CrashReportClient client;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    CrashReporter makeReporter() {
        return CrashReporter(client, [this] { return now; });
    }

private Q_SLOTS:
    void noise_data() {
        QTest::addColumn<CrashEvent>("event");
        QTest::addColumn<QString>("buildType");
        QTest::addColumn<bool>("dropped");

        const CrashEvent plain =
            eventWith(QStringLiteral("SIGSEGV"), {frame("QWidget::repaint"), frame("start_thread")});
        QTest::newRow("simulator build drops everything") << plain << "simulator" << true;
        QTest::newRow("a crash without known signatures is sent") << plain << "" << false;
        QTest::newRow("layer rendering without our frames")
            << eventWith(QStringLiteral("SIGSEGV"), {frame("CA::Layer::display_if_needed"), frame("start")})
            << "" << true;
        QTest::newRow("one frame of ours is never noise")
            << eventWith(QStringLiteral("SIGSEGV"),
                         {frame("CA::Layer::display_if_needed"), frame("render", true)})
            << "" << false;
        QTest::newRow("the runtime letting go of a shared object")
            << eventWith(QStringLiteral("SIGSEGV"),
                         {frame("std::_Sp_counted_base<(__gnu_cxx::_Lock_policy)2>::_M_release()"),
                          frame("start_thread")})
            << "" << true;
        QTest::newRow("audio server shell object")
            << eventWith(QStringLiteral("SIGABRT"), {frame("HALC_ShellObject::Dispatch")}) << "" << true;
        QTest::newRow("no frames at all") << eventWith(QStringLiteral("SIGSEGV"), {}) << "" << false;
        CrashEvent threadOnly;
        threadOnly.exceptions.append({QStringLiteral("SIGSEGV"), QStringLiteral("x"), std::nullopt});
        threadOnly.threads.append({1, false, Frames{frame("render", true)}});
        threadOnly.threads.append({2, true, Frames{frame("CA::Layer::commit")}});
        QTest::newRow("the crashed thread stands in for missing exception frames")
            << threadOnly << "" << true;
        QTest::newRow("names are case-sensitive")
            << eventWith(QStringLiteral("SIGSEGV"), {frame("ca::layer::display")}) << "" << false;

        QTest::newRow("idle main thread hang") << appHang(idleMainThread) << "" << true;
        QTest::newRow("fatal hang by level")
            << appHang(idleMainThread, CrashEvent::Level::fatal) << "" << false;
        QTest::newRow("fatal hang by type")
            << eventWith(QStringLiteral("Fatal App Hang"), idleMainThread) << "" << false;
        QTest::newRow("keyboard prewarming hang")
            << appHang({frame("prewarmEmojiKeyboardIfNeeded"), frame("busy")}) << "" << true;
        QTest::newRow("hang in accessibility categories")
            << appHang({frame("busy_work"), frame("UIAccessibilitySafeCategory__load")}) << "" << true;
        QTest::newRow("hang doing real work") << appHang({frame("busy_work"), frame("main")}) << "" << false;
        QTest::newRow("hang with a frame of ours")
            << appHang(idleMainThread + Frames{frame("tick", true)}) << "" << false;
    }

    void noise() {
        QFETCH(CrashEvent, event);
        QFETCH(QString, buildType);
        QFETCH(bool, dropped);
        CrashReporter reporter = makeReporter();
        QCOMPARE(!reporter.beforeSend(event, configuration(AnalyticsPrivacyPolicy::developer, buildType)),
                 dropped);
    }

    void systemMemoryHangs_data() {
        QTest::addColumn<CrashEvent>("event");
        QTest::addColumn<QStringList>("fingerprint");
        QTest::newRow("free") << appHang({frame("busy"), frame("_xzm_free")})
                              << QStringList{QStringLiteral("system-memory-hang"),
                                             QStringLiteral("_xzm_free")};
        QTest::newRow("free wins over madvise")
            << appHang({frame("madvise"), frame("_xzm_free")})
            << QStringList{QStringLiteral("system-memory-hang"), QStringLiteral("_xzm_free")};
        QTest::newRow("madvise") << appHang({frame("madvise"), frame("busy")})
                                 << QStringList{QStringLiteral("system-memory-hang"),
                                                QStringLiteral("madvise")};
        QTest::newRow("with a frame of ours")
            << appHang({frame("_xzm_free"), frame("tick", true)}) << QStringList{};
        QTest::newRow("fatal hang") << appHang({frame("_xzm_free")}, CrashEvent::Level::fatal)
                                    << QStringList{};
        QTest::newRow("not a hang") << eventWith(QStringLiteral("SIGSEGV"), {frame("_xzm_free")})
                                    << QStringList{};
    }

    void systemMemoryHangs() {
        QFETCH(CrashEvent, event);
        QFETCH(QStringList, fingerprint);
        CrashReporter reporter = makeReporter();
        // Production keeps the tag: "noise.category" is allowed.
        const std::optional<CrashEvent> sent =
            reporter.beforeSend(event, configuration(AnalyticsPrivacyPolicy::production));
        QVERIFY(sent);
        QCOMPARE(sent->fingerprint.value_or(QStringList()), fingerprint);
        QCOMPARE(sent->tags.value_or(QMap<QString, QString>()).value(QStringLiteral("noise.category")),
                 fingerprint.isEmpty() ? QString() : QStringLiteral("system_memory_hang"));
    }

    void scrubbing_data() {
        QTest::addColumn<bool>("production");
        QTest::newRow("production") << true;
        QTest::newRow("developer") << false;
    }

    void scrubbing() {
        QFETCH(bool, production);
        CrashEvent event = eventWith(QStringLiteral("CommonAuth::ASRError"), {frame("transcribe", true)});
        event.message = QStringLiteral("Transcript: hello there");
        event.serverName = QStringLiteral("workstation.example.org");
        event.user = CrashEvent::User{QStringLiteral("user-1"),
                                      {{QStringLiteral("platform_user_id"), QStringLiteral("user-1")}}};
        event.tags = QMap<QString, QString>{{QStringLiteral("platform"), QStringLiteral("macos")},
                                            {QStringLiteral("platform_user_id"), QStringLiteral("user-1")},
                                            {QStringLiteral("noise_category"), QStringLiteral("x")}};
        event.extras = QVariantMap{{QStringLiteral("word_count"), 12},
                                   {QStringLiteral("transcript"), QStringLiteral("hello")}};
        event.breadcrumbs = {{QDateTime::currentDateTimeUtc(), QStringLiteral("voice_pipeline"),
                              QStringLiteral("recording_stop_phase"), CrashEvent::Level::info,
                              QVariantMap{{QStringLiteral("stage"), QStringLiteral("encoder")},
                                          {QStringLiteral("outcome"), QStringLiteral("end")},
                                          {QStringLiteral("text"), QStringLiteral("hello")}}},
                             {QDateTime::currentDateTimeUtc(), QStringLiteral("ui"),
                              QStringLiteral("clicked"), CrashEvent::Level::info, std::nullopt}};

        CrashReporter reporter = makeReporter();
        const std::optional<CrashEvent> sent =
            reporter.beforeSend(event, configuration(production ? AnalyticsPrivacyPolicy::production
                                                                : AnalyticsPrivacyPolicy::developer));
        QVERIFY(sent);
        QVERIFY(!sent->message);
        QVERIFY(!sent->serverName);
        QCOMPARE(sent->exceptions.at(0).type, QStringLiteral("CommonAuth::ASRError"));
        QCOMPARE(sent->exceptions.at(0).value, QStringLiteral("[scrubbed]"));
        QCOMPARE(sent->breadcrumbs.size(), 1);
        const CrashEvent::Breadcrumb& breadcrumb = sent->breadcrumbs.at(0);
        QCOMPARE(breadcrumb.category, QStringLiteral("voice_pipeline"));
        QCOMPARE(breadcrumb.level, CrashEvent::Level::info);
        if (production) {
            QVERIFY(!sent->user);
            QCOMPARE(*sent->tags,
                     (QMap<QString, QString>{{QStringLiteral("platform"), QStringLiteral("macos")}}));
            QCOMPARE(*sent->extras, (QVariantMap{{QStringLiteral("word_count"), 12}}));
            QVERIFY(!breadcrumb.message);
            QCOMPARE(*breadcrumb.data, (QVariantMap{{QStringLiteral("stage"), QStringLiteral("encoder")},
                                                    {QStringLiteral("outcome"), QStringLiteral("end")}}));
        } else {
            QCOMPARE(sent->user, event.user);
            QCOMPARE(sent->tags, event.tags);
            QCOMPARE(sent->extras, event.extras);
            QCOMPARE(breadcrumb.message, QStringLiteral("recording_stop_phase"));
            QCOMPARE(breadcrumb.data, event.breadcrumbs.at(0).data);
        }
    }

    void rateLimit() {
        CrashReporter reporter = makeReporter();
        const auto config = configuration(AnalyticsPrivacyPolicy::production);
        const QDateTime start = now;
        QList<bool> sent;
        for (int i = 0; i < 6; ++i) {
            now = start.addSecs(i * 10);
            sent.append(
                reporter
                    .beforeSend(rateLimitedError(QStringLiteral("network"), QStringLiteral("asr")), config)
                    .has_value());
        }
        QCOMPARE(sent, (QList<bool>{true, true, true, true, true, false}));

        // Another stage has its own window; events without the two tags are never limited.
        QVERIFY(reporter.beforeSend(rateLimitedError(QStringLiteral("network"), QStringLiteral("refine")),
                                    config));
        for (int i = 0; i < 8; ++i)
            QVERIFY(reporter.beforeSend(eventWith(QStringLiteral("SIGSEGV"), {frame("f", true)}), config));

        // Exactly 300 s after the window opened it is still closed; after that a new one opens.
        now = start.addSecs(300);
        QVERIFY(
            !reporter.beforeSend(rateLimitedError(QStringLiteral("network"), QStringLiteral("asr")), config));
        now = start.addSecs(301);
        QVERIFY(
            reporter.beforeSend(rateLimitedError(QStringLiteral("network"), QStringLiteral("asr")), config));
        for (int i = 0; i < 4; ++i)
            QVERIFY(reporter.beforeSend(rateLimitedError(QStringLiteral("network"), QStringLiteral("asr")),
                                        config));
        QVERIFY(
            !reporter.beforeSend(rateLimitedError(QStringLiteral("network"), QStringLiteral("asr")), config));
    }

    void noSpeechIsNeverSent() {
        CrashReporter reporter = makeReporter();
        for (AnalyticsPrivacyPolicy policy :
             {AnalyticsPrivacyPolicy::production, AnalyticsPrivacyPolicy::developer})
            QVERIFY(!reporter.beforeSend(rateLimitedError(QStringLiteral("no_speech"), QStringLiteral("asr")),
                                         configuration(policy)));
    }

    void unconfiguredDoesNothing() {
        CrashReporter reporter = makeReporter();
        QVERIFY(!reporter.isConfigured());
        reporter.setAccountUser(QStringLiteral("user"));
        reporter.captureError(std::runtime_error("x"), QStringLiteral("network"), QStringLiteral("asr"));
        QVERIFY(!client.isStarted());
        // Without a report address the client stays off.
        reporter.configure(configuration(AnalyticsPrivacyPolicy::production));
        QVERIFY(!reporter.isConfigured());
        QVERIFY(!client.isStarted());
    }
};

ORVO_TEST_MAIN(tst_CrashReporter)
#include "tst_CrashReporter.moc"
