#include "SessionFixture.h"
#include "XclipClipboard.h"

#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationRefinement.h>
#include <Services/TranscriptionRecordLookup.h>
#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::AppConfig;
using TessimarCore::TranslationLanguage;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<TessimarCore::KeyboardShortcut>)

class tst_MenuBarAppStatePolicies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        AppConfig::sharedDefaults()->removeObject(AppConfig::contextLevelKey);
        AppConfig::sharedDefaults()->removeObject(AppConfig::targetTranslationLanguageKey);
        TestSupport::CapturingLog::uninstall();
    }

    void contextLevel_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppConfig::ContextLevel>("level");
        QTest::newRow("unset") << QVariant() << AppConfig::ContextLevel::metadata;
        QTest::newRow("off") << QVariant(0) << AppConfig::ContextLevel::off;
        QTest::newRow("full window") << QVariant(4) << AppConfig::ContextLevel::fullWindow;
        QTest::newRow("unknown level") << QVariant(9) << AppConfig::ContextLevel::metadata;
        QTest::newRow("negative") << QVariant(-1) << AppConfig::ContextLevel::metadata;
    }
    void contextLevel() {
        QFETCH(QVariant, stored);
        AppConfig::sharedDefaults()->set(stored, AppConfig::contextLevelKey);
        QTEST(DictationContexts::configuredContextLevel(), "level");
    }

    void translationTarget_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("id");
        const QString smart = TranslationLanguage::smartDefault().id;
        QTest::newRow("unset") << QVariant() << smart;
        QTest::newRow("automatic") << QVariant(TranslationLanguage::automatic().id) << smart;
        QTest::newRow("unknown") << QVariant(QStringLiteral("Klingon")) << smart;
        QTest::newRow("Japanese") << QVariant(QStringLiteral("Japanese")) << "Japanese";
        QTest::newRow("legacy Cantonese") << QVariant(QStringLiteral("Cantonese")) << "CantoneseTraditional";
    }
    void translationTarget() {
        QFETCH(QVariant, stored);
        AppConfig::sharedDefaults()->set(stored, AppConfig::targetTranslationLanguageKey);
        QTEST(DictationRefinement::targetTranslationLanguage().id, "id");
    }

    void audioFileType_data() {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("missing") << std::optional<QString>() << "ogg";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "ogg";
        QTest::newRow("mime type") << std::optional<QString>(QStringLiteral("audio/ogg")) << "ogg";
        QTest::newRow("bare extension") << std::optional<QString>(QStringLiteral("wav")) << "wav";
        QTest::newRow("trailing slash") << std::optional<QString>(QStringLiteral("audio/wav/")) << "wav";
        QTest::newRow("only slashes") << std::optional<QString>(QStringLiteral("/")) << "/";
    }
    void audioFileType() {
        QFETCH(std::optional<QString>, type);
        QTEST(DictationHistorySaving::normalizedAudioFileType(type), "normalized");
    }

    void durationSanitization_data() {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("sanitized");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("logged");
        QTest::newRow("within a millisecond")
            << 12.0004 << 12.0 << "Sanitized abnormal duration (stop) from 12.000s to 12.000s" << 0;
        QTest::newRow("capped hour") << 3600.0 << 599.0
                                     << "Sanitized abnormal duration (stop) from 3600.000s to 599.000s" << 1;
        QTest::newRow("negative raw")
            << -2.5 << 0.0 << "Sanitized abnormal duration (stop) from -2.500s to 0.000s" << 1;
    }
    void durationSanitization() {
        QFETCH(double, raw);
        QFETCH(double, sanitized);
        QFETCH(QString, line);
        const auto log = TestSupport::CapturingLog::install();
        DictationHistorySaving::logDurationSanitization(raw, sanitized, QStringLiteral("stop"));
        QTEST(int(log->count(line)), "logged");
    }

    // A receipt that completes while the wait runs ends it with true; one that never does, with false
    // once the time is up; one already complete, at once.
    void captureStopWait_data() {
        QTest::addColumn<int>("completeAfterMs"); // -1: never; 0: before the wait
        QTest::addColumn<bool>("stopped");
        QTest::newRow("already complete") << 0 << true;
        QTest::newRow("completes during the wait") << 100 << true;
        QTest::newRow("never completes") << -1 << false;
    }
    void captureStopWait() {
        QFETCH(int, completeAfterMs);
        using Authority = TessimarCore::AudioCaptureStopReceipt::CompletionAuthority;
        const auto receipt =
            std::make_shared<TessimarCore::AudioCaptureStopReceipt>(QUuid::createUuid(), false);
        if (completeAfterMs == 0)
            receipt->complete(Authority::recorderLifecycle);
        else if (completeAfterMs > 0)
            QTimer::singleShot(completeAfterMs,
                               [receipt] { receipt->complete(Authority::recorderLifecycle); });
        QTEST(TestSupport::await(RecordingAudio::waitForCaptureStop(receipt, std::chrono::seconds(2))),
              "stopped");
    }

    void handsFreeLabel_data() {
        using TessimarCore::KeyboardShortcut;
        using TessimarCore::KeyModifiers;
        QTest::addColumn<QList<KeyboardShortcut>>("toggles");
        QTest::addColumn<QString>("label");
        QTest::newRow("no toggle: the default Fn + Space")
            << QList<KeyboardShortcut>{} << "Right Ctrl + Space";
        QTest::newRow("Fn + Space") << QList<KeyboardShortcut>{KeyboardShortcut::fnSpace()}
                                    << "Right Ctrl + Space";
        QTest::newRow("Escape alone") << QList<KeyboardShortcut>{KeyboardShortcut::escape()} << "Esc";
        QTest::newRow("modifiers only") << QList<KeyboardShortcut>{KeyboardShortcut::fn()} << "Right Ctrl";
        const KeyboardShortcut other{0, KeyModifiers::fn()};
        QTest::newRow("another key") << QList<KeyboardShortcut>{other} << "Right Ctrl + A";
        QTest::newRow("first of several")
            << QList<KeyboardShortcut>{KeyboardShortcut::escape(), KeyboardShortcut::fnSpace()} << "Esc";
    }
    void handsFreeLabel() {
        QFETCH(QList<TessimarCore::KeyboardShortcut>, toggles);
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.shortcutConfiguration = [toggles] {
            TessimarCore::ShortcutConfiguration configuration =
                TessimarCore::ShortcutConfiguration::defaultConfiguration();
            configuration.handsFreeToggle = toggles;
            return configuration;
        };
        const auto session = Testing::makeSession(std::move(collaborators));
        QTEST(session->handsFreeShortcutLabel(), "label");
    }

    // Only plain dictations carry the language-variant choices.
    void languageVariantPayload() {
        QVERIFY(
            !DictationRefinement::languageVariantPreferencePayload(true, TranslationLanguage::automatic()));
        QVERIFY(
            !DictationRefinement::languageVariantPreferencePayload(false, TranslationLanguage::english()));
        const auto payload =
            DictationRefinement::languageVariantPreferencePayload(false, TranslationLanguage::automatic());
        QVERIFY(payload);
        QVERIFY(!payload->isEmpty());
    }

    void recordLookup() {
        QTemporaryDir folder;
        const auto container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
            folder.filePath(QStringLiteral("personal.sqlite")),
            folder.filePath(QStringLiteral("cache.sqlite")));
        OrvoKeyboard::ModelContext context(container);
        const QUuid id = QUuid::createUuid();
        context.insert(std::make_shared<OrvoKeyboard::TranscriptionRecord>(
            id, QStringLiteral("kept"), std::nullopt, QStringLiteral("Direct"), std::nullopt, std::nullopt,
            std::nullopt, std::nullopt));
        context.save();
        OrvoKeyboard::ModelContext reader(container);
        const auto found = TranscriptionRecordLookup::find(id, reader);
        QVERIFY(found);
        QCOMPARE(found->id, id);
        QVERIFY(!TranscriptionRecordLookup::find(QUuid::createUuid(), reader));
    }

    // Output protection is on only for a stored Boolean true.
    void outputProtectionSetting_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("unset") << QVariant() << false;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("number") << QVariant(1) << false;
    }
    void outputProtectionSetting() {
        QFETCH(QVariant, stored);
        AppConfig::sharedDefaults()->set(stored, MenuBarAppState::Collaborators::autoPauseBackgroundMediaKey);
        QTEST(MenuBarAppState::Collaborators::outputProtectionSetting(), "enabled");
        AppConfig::sharedDefaults()->removeObject(
            MenuBarAppState::Collaborators::autoPauseBackgroundMediaKey);
    }

    void clipboardCopyNeedsText() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::XDisplay);
        const auto session = Testing::makeSession();
        Testing::XclipClipboard users;
        QVERIFY(users.own(QByteArrayLiteral("the user's"), QStringLiteral("UTF8_STRING")));
        session->copyToClipboard(QString());
        QCOMPARE(Testing::XclipClipboard::read(QStringLiteral("UTF8_STRING")),
                 std::optional(QByteArrayLiteral("the user's")));
        session->copyToClipboard(QStringLiteral("dictated"));
        QCOMPARE(Testing::XclipClipboard::read(QStringLiteral("UTF8_STRING")),
                 std::optional(QByteArrayLiteral("dictated")));
    }

    // The machine's own refine request starts nothing: refinement runs from the stop.
    void refineRequestDoesNothing() {
        const auto session = Testing::makeSession();
        QSignalSpy changes(session.get(), &MenuBarAppState::transcribedTextChanged);
        TestSupport::await(session->startRefining(QStringLiteral("text")));
        QCOMPARE(changes.count(), 0);
        QVERIFY(!session->dictation().activeRefineAttempt);
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStatePolicies)
#include "tst_MenuBarAppStatePolicies.moc"
