#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/CaptureUsageContext.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;

class tst_TranscriptionOptions : public QObject {
    Q_OBJECT

    int suiteCount = 0;

    std::shared_ptr<CommonSettings::UserDefaults> freshSuite() {
        auto suite = CommonSettings::UserDefaults::suite(QStringLiteral("options-%1").arg(++suiteCount));
        ASRProviderOption::setSharedUserDefaults(suite);
        return suite;
    }

private Q_SLOTS:
    void rawValuesAndLabels_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("asr");
        QTest::addColumn<QString>("streaming");
        QTest::addColumn<QString>("refine");
        const QString fallback = QStringLiteral("backend-default");
        QTest::newRow("batch provider") << "asr-b"
                                        << "asr-b" << fallback << fallback;
        QTest::newRow("streaming model") << "stream-c" << fallback << "stream-c" << fallback;
        QTest::newRow("refine model") << "llm-auto" << fallback << fallback << "llm-auto";
        QTest::newRow("other letter case") << "Stream-C" << fallback << fallback << fallback;
        QTest::newRow("empty") << "" << fallback << fallback << fallback;
        QTest::newRow("a catalogue model name") << "vendor-large-v3" << fallback << fallback << fallback;
    }

    void rawValuesAndLabels() {
        QFETCH(QString, identifier);
        QFETCH(QString, asr);
        QFETCH(QString, streaming);
        QFETCH(QString, refine);
        QCOMPARE(ASRProviderOption::analyticsId(identifier), asr);
        QCOMPARE(StreamingASROption::analyticsId(identifier), streaming);
        QCOMPARE(RefineModelOption::analyticsId(identifier), refine);
    }

    void casesInOrder() {
        QStringList refine;
        for (RefineModelOption option : RefineModelOption::allCases())
            refine.append(option.rawValue());
        QCOMPARE(refine,
                 (QStringList{"llm-auto", "llm-a", "llm-e", "llm-b", "llm-c", "llm-d", "llm-f", "llm-g"}));
        QStringList streaming;
        for (StreamingASROption option : StreamingASROption::allCases())
            streaming.append(option.displayName());
        QCOMPARE(streaming.first(), QStringLiteral("Backend Default"));
        QCOMPARE(streaming.last(), QStringLiteral("Streaming G"));
        QVERIFY(!StreamingASROption(StreamingASROption::streamA).supportsHotwords());
        QVERIFY(StreamingASROption(StreamingASROption::streamE).supportsHotwords());
        QVERIFY(!ASRProviderOption(ASRProviderOption::asrB).requiresURLInput());
    }

    void audioFormat() {
        QCOMPARE(StreamingASROption::streamingAudioFormat(std::nullopt), StreamingAudioFormat::oggOpus);
        QCOMPARE(StreamingASROption::streamingAudioFormat(QStringLiteral("stream-f")),
                 StreamingAudioFormat::pcm);
        QCOMPARE(StreamingASROption::streamingAudioFormat(QStringLiteral("stream-b")),
                 StreamingAudioFormat::oggOpus);
        QCOMPARE(StreamingASROption::streamingAudioFormat(QStringLiteral("other")),
                 StreamingAudioFormat::oggOpus);
    }

    void storedChoices() {
        auto suite = freshSuite();
        QCOMPARE(StreamingASROption::currentLocal(), StreamingASROption::streamC);
        QVERIFY(!StreamingASROption::rawCatalogOverride());
        suite->set(QStringLiteral("vendor-large"), StreamingASROption::userDefaultsKey);
        QCOMPARE(StreamingASROption::currentLocal(), StreamingASROption::streamC);
        QCOMPARE(StreamingASROption::rawCatalogOverride(), QStringLiteral("vendor-large"));
        suite->set(QStringLiteral("stream-e"), StreamingASROption::userDefaultsKey);
        QCOMPARE(StreamingASROption::currentLocal(), StreamingASROption::streamE);
        QVERIFY(!StreamingASROption::rawCatalogOverride());

        suite->set(QStringLiteral("llm-b"), RefineModelOption::userDefaultsKey);
        QVERIFY(!RefineModelOption::rawCatalogOverride());
        suite->set(QString(), RefineModelOption::userDefaultsKey);
        QVERIFY(!RefineModelOption::rawCatalogOverride());
        suite->set(QStringLiteral("house-model"), RefineModelOption::userDefaultsKey);
        QCOMPARE(RefineModelOption::rawCatalogOverride(), QStringLiteral("house-model"));

        // The provider in force does not read the store.
        suite->set(QStringLiteral("asr-b"), ASRProviderOption::userDefaultsKey);
        QCOMPARE(ASRProviderOption::current(), ASRProviderOption::asrA);
        QCOMPARE(RefineModelOption::resolveModelHint(QStringLiteral("llm-c"), true),
                 QStringLiteral("llm-auto"));
    }

    void configuringAnotherSuite() {
        auto first = freshSuite();
        first->set(QStringLiteral("stream-e"), StreamingASROption::userDefaultsKey);
        ASRProviderOption::configureSharedDefaults(QStringLiteral("options-second"));
        QCOMPARE(StreamingASROption::currentLocal(), StreamingASROption::streamC);
        QCOMPARE(RefineModelOption::sharedUserDefaults(), ASRProviderOption::sharedUserDefaults());
        // A name no store can be opened for keeps the store in use.
        const auto inUse = ASRProviderOption::sharedUserDefaults();
        ASRProviderOption::configureSharedDefaults(QStringLiteral("../escape"));
        QCOMPARE(ASRProviderOption::sharedUserDefaults(), inUse);
    }

    void baseAddress() {
        QCOMPARE(StreamingASROption::baseURL(), StreamingASROption::standardBaseURL());
        QCOMPARE(StreamingASROption::standardBaseURL().scheme(), QStringLiteral("https"));
        QCOMPARE(StreamingASROption::standardBaseURL().path(), QStringLiteral("/api/internal/v1"));
        StreamingASROption::setInternationalRoutingEnabledProvider([] { return true; });
        QCOMPARE(StreamingASROption::baseURL(), StreamingASROption::edgeBaseURL());
        const QUrl local(QStringLiteral("http://127.0.0.1:9/api/internal/v1"));
        StreamingASROption::setBaseURLOverrideProvider([local] { return std::optional<QUrl>(local); });
        QCOMPARE(StreamingASROption::baseURL(), local);
        StreamingASROption::setBaseURLOverrideProvider({});
        StreamingASROption::setInternationalRoutingEnabledProvider({});
        QCOMPARE(StreamingASROption::baseURL(), StreamingASROption::standardBaseURL());
    }

    void usageContext_data() {
        QTest::addColumn<std::optional<QString>>("front");
        QTest::addColumn<bool>("practice");
        QTest::addColumn<QString>("expected");
        const QString own = QStringLiteral("app.orvokeyboard");
        QTest::newRow("no front program") << std::optional<QString>() << true << "unknown";
        QTest::newRow("empty front identifier") << std::optional<QString>(QString()) << true << "unknown";
        QTest::newRow("own program practising")
            << std::optional<QString>(own) << true << "onboarding_practice";
        QTest::newRow("own program not practising") << std::optional<QString>(own) << false << "unknown";
        QTest::newRow("another program")
            << std::optional<QString>(QStringLiteral("org.editor")) << true << "normal";
    }

    void usageContext() {
        QFETCH(std::optional<QString>, front);
        QFETCH(bool, practice);
        QFETCH(QString, expected);
        QCOMPARE(CaptureUsageContext::initiatingHost(front, QStringLiteral("app.orvokeyboard"), practice)
                     .rawValue(),
                 expected);
    }

    void usageContextWireValues() {
        QCOMPARE(CaptureUsageContext::fromWireValue(QStringLiteral("onboarding_practice")),
                 CaptureUsageContext::onboardingPractice);
        QCOMPARE(CaptureUsageContext::fromWireValue(QStringLiteral("Normal")), CaptureUsageContext::unknown);
        QCOMPARE(CaptureUsageContext::fromWireValue(QString()), CaptureUsageContext::unknown);
        QCOMPARE(CaptureUsageContext::fromWireValue(std::nullopt), CaptureUsageContext::unknown);
        QVERIFY(!CaptureUsageContext::fromRawValue(QStringLiteral("practice")));

        const CaptureUsageContext practice = CaptureUsageContext::onboardingPractice;
        QCOMPARE(practice.eligibleFreshDictation(false, KeyboardCapturePurpose::dictation, false),
                 CaptureUsageContext::onboardingPractice);
        QVERIFY(!practice.eligibleFreshDictation(false, KeyboardCapturePurpose::orvoEcho, false));
        QVERIFY(!practice.eligibleFreshDictation(true, KeyboardCapturePurpose::dictation, false));
        QVERIFY(!practice.eligibleFreshDictation(false, KeyboardCapturePurpose::dictation, true));
    }
};

ORVO_TEST_MAIN(tst_TranscriptionOptions)
#include "tst_TranscriptionOptions.moc"
