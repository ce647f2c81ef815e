#include "../ProgramChannelPair.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <MainApp/Views/Onboarding/Steps/IntroCardModel.h>
#include <MainApp/Views/Onboarding/Steps/PracticeStepModel.h>
#include <MainApp/Views/Settings/TranscriptionSettings.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::IntroCardModel;
using OrvoKeyboard::OnboardingStep;
using OrvoKeyboard::PracticeScreen;
using OrvoKeyboard::PracticeStepModel;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;

Q_DECLARE_METATYPE(OnboardingStep)

// The practice screens' models against a helper stand-in: a second connection on the session bus that owns
// the helper's name, and a third client that does not.
class tst_PracticeStepModel : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramChannelPair> channels;
    QString suite;
    std::shared_ptr<CommonSettings::UserDefaults> shared;

    std::unique_ptr<PracticeStepModel> make(OnboardingStep step) {
        const PracticeScreen* screen = PracticeScreen::forStep(step);
        if (!screen)
            return nullptr;
        return std::make_unique<PracticeStepModel>(
            *screen, PracticeStepModel::Collaborators{&channels->mainProgram, suite, shared});
    }
    void complete(const QVariantMap& userInfo = {}) {
        channels->helper.post(AppConfig::transcriptionCompleteNotification(), std::nullopt, userInfo);
    }
    // Every message the helper sent so far has been handled: one it sends after them has.
    bool settle() {
        bool arrived = false;
        const QMetaObject::Connection watch = connect(
            &channels->mainProgram, &InterProcessChannel::received, this,
            [&arrived](const QString& name) { arrived = arrived || name == QLatin1String("settle"); });
        channels->helper.post(QStringLiteral("settle"));
        const bool settled = QTest::qWaitFor([&] { return arrived; });
        disconnect(watch);
        return settled;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("practicesteps"));
        QVERIFY(channels->isRegistered());
    }
    void init() {
        suite = QStringLiteral("practice-") + QUuid::createUuid().toString(QUuid::Id128);
        shared = CommonSettings::UserDefaults::suite(suite);
    }
    void cleanup() {
        ShortcutConfiguration::removeSaved(suite);
        TestSupport::CapturingLog::uninstall();
    }

    // Continue waits for the helper's finished dictation, whatever the message carries; one more changes
    // nothing.
    void aCompletionEnablesContinue_data() {
        QTest::addColumn<OnboardingStep>("step");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addRow("the list, with a record")
            << OnboardingStep::transcriptionList << QVariantMap{{"recordID", QUuid::createUuid().toString()}};
        QTest::addRow("the chat, with nothing") << OnboardingStep::transcriptionEdit << QVariantMap{};
        QTest::addRow("the e-mail, with something else")
            << OnboardingStep::transcriptionEmail << QVariantMap{{"text", "elsewhere"}};
        QTest::addRow("the whisper chat") << OnboardingStep::whisperPractice << QVariantMap{};
        QTest::addRow("the rewrite") << OnboardingStep::editModeRewrite << QVariantMap{};
        QTest::addRow("the translation") << OnboardingStep::editModeTranslate << QVariantMap{};
    }
    void aCompletionEnablesContinue() {
        QFETCH(OnboardingStep, step);
        QFETCH(QVariantMap, userInfo);
        const auto log = TestSupport::CapturingLog::install();
        const auto model = make(step);
        QVERIFY(model);
        model->appeared();
        QVERIFY(settle());
        QVERIFY(!model->hasCompletedAction());
        QSignalSpy changed(model.get(), &PracticeStepModel::completedChanged);
        complete(userInfo);
        complete();
        QVERIFY(settle());
        QVERIFY(model->hasCompletedAction());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log->count(PracticeStepModel::completionLogLine), 1);
    }

    // A screen not yet shown, and another program on the bus posting as if it were the helper, complete
    // nothing.
    void onlyTheShownScreenAndTheHelperCount() {
        const auto model = make(OnboardingStep::transcriptionList);
        complete();
        QVERIFY(settle());
        QVERIFY(!model->hasCompletedAction());
        model->appeared();
        QDBusConnection stranger =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
        QDBusMessage message = QDBusMessage::createMethodCall(
            InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
            InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
        message.setArguments({AppConfig::transcriptionCompleteNotification(), QStringList{}, QVariantMap{}});
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(stranger.send(message));
        QVERIFY(QTest::qWaitFor([&] {
            return log->contains("Ignored a notification from a sender that is not the other program");
        }));
        QVERIFY(!model->hasCompletedAction());
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }

    // The listener goes with its screen: a message after it has gone reaches nobody, and the screen made
    // for the next visit starts waiting.
    void aMessageAfterTheScreenHasGone() {
        auto first = make(OnboardingStep::transcriptionList);
        first->appeared();
        first.reset();
        complete();
        QVERIFY(settle());
        const auto again = make(OnboardingStep::transcriptionList);
        again->appeared();
        QVERIFY(settle());
        QVERIFY(!again->hasCompletedAction());
    }

    // The list's status line names the trigger while it waits and says done after the first message.
    void theListsStatusLine() {
        const auto model = make(OnboardingStep::transcriptionList);
        model->appeared();
        QVERIFY(model->statusText().contains(QStringLiteral("Right Ctrl")));
        const QString waiting = model->statusText();
        complete();
        QVERIFY(settle());
        QVERIFY(model->statusText() != waiting);
        QCOMPARE(model->statusText(), TessimarCore::LocalizedStrings::localized(
                                          QStringLiteral("onboarding.practice.status.completed")));
    }

    // The texts name the triggers as stored when the screen was made.
    void theTriggersNamed_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("translation");
        QTest::addRow("the default configuration") << "default"
                                                   << "Right Ctrl"
                                                   << "Right Ctrl + Shift";
        QTest::addRow("empty lists") << "empty"
                                     << "Right Ctrl"
                                     << "Right Ctrl + Shift";
        QTest::addRow("Control and Alt saved") << "ctrlOption"
                                               << "Ctrl + Alt"
                                               << "Ctrl + Shift";
    }
    void theTriggersNamed() {
        QFETCH(QString, stored);
        if (stored != QLatin1String("default")) {
            ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
            configuration.primaryModifiers = stored == QLatin1String("empty")
                                                 ? QList<KeyboardShortcut>{}
                                                 : QList<KeyboardShortcut>{KeyboardShortcut::ctrlOption()};
            configuration.translationToggle = stored == QLatin1String("empty")
                                                  ? QList<KeyboardShortcut>{}
                                                  : QList<KeyboardShortcut>{KeyboardShortcut::ctrlShift()};
            configuration.save(suite);
        }
        const auto list = make(OnboardingStep::transcriptionList);
        QTEST(list->voiceInputShortcutName(), "voice");
        QFETCH(QString, voice);
        QVERIFY(list->description().contains(voice));
        QVERIFY(list->placeholder().contains(voice));
        const auto translate = make(OnboardingStep::editModeTranslate);
        QFETCH(QString, translation);
        QCOMPARE(translate->translationShortcutName(), translation);
        QVERIFY(translate->steps().value(0).contains(translation));
        // Letting go of the translation shortcut, or pressing it again, ends the translation.
        QCOMPARE(translate->steps().value(2),
                 TessimarCore::LocalizedStrings::localized(
                     QStringLiteral("onboarding.editModeTranslate.step3 %@"), {translation}));
        const auto rewrite = make(OnboardingStep::editModeRewrite);
        QVERIFY(rewrite->steps().value(1).contains(voice));
    }

    // The translation's target: 17 offered without the automatic one; nothing stored shows the smart
    // default for the program's locale and writes nothing; an unknown stored value marks nothing and stays;
    // a pick is stored at once, where the settings page's card reads it.
    void theTargetLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("index");
        QTest::addRow("nothing stored, English") << "en_US"
                                                 << ""
                                                 << "Chinese" << 0;
        QTest::addRow("nothing stored, German") << "de_DE"
                                                << ""
                                                << "English" << 4;
        QTest::addRow("stored Japanese") << "en_US"
                                         << "Japanese"
                                         << "Japanese" << 5;
        QTest::addRow("stored Auto, not offered") << "en_US"
                                                  << "Auto"
                                                  << "Auto" << -1;
        QTest::addRow("stored nonsense") << "en_US"
                                         << "Klingon"
                                         << "Klingon" << -1;
    }
    void theTargetLanguage() {
        QFETCH(QString, locale);
        QFETCH(QString, stored);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        if (!stored.isEmpty())
            shared->set(stored, AppConfig::targetTranslationLanguageKey);
        const auto model = make(OnboardingStep::editModeTranslate);
        const QVariantList languages = model->languages();
        QCOMPARE(languages.size(), 17);
        QStringList ids;
        for (const QVariant& entry : languages)
            ids.append(entry.toMap().value(QStringLiteral("id")).toString());
        QVERIFY(!ids.contains(QStringLiteral("Auto")));
        QCOMPARE(ids.first(), QStringLiteral("Chinese"));
        QCOMPARE(ids.last(), QStringLiteral("Arabic"));
        QTEST(model->targetLanguage(), "shown");
        QTEST(model->targetLanguageIndex(), "index");
        QCOMPARE(shared->string(AppConfig::targetTranslationLanguageKey),
                 stored.isEmpty() ? std::optional<QString>() : std::optional<QString>(stored));
        QLocale::setDefault(before);

        QSignalSpy changed(model.get(), &PracticeStepModel::targetLanguageChanged);
        model->chooseLanguage(QStringLiteral("French"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model->targetLanguageIndex(), 7);
        // The settings page's card, over its own reader of the suite.
        const OrvoKeyboard::TranscriptionSettings settingsCard(
            {.shared = std::make_shared<CommonSettings::UserDefaults>(shared->filePath())});
        QCOMPARE(settingsCard.targetTranslationLanguage(), QStringLiteral("French"));
    }

    // Each screen's own texts and field: the rewrite's sample is its field's text, the others start
    // empty; only the rewrite selects its text.
    void theScreensFields() {
        const auto rewrite = make(OnboardingStep::editModeRewrite);
        QCOMPARE(rewrite->initialText(), TessimarCore::LocalizedStrings::localized(
                                             QStringLiteral("onboarding.editModeRewrite.sampleText")));
        QVERIFY(rewrite->selectAllOnFocus());
        for (const OnboardingStep step :
             {OnboardingStep::transcriptionList, OnboardingStep::transcriptionEdit,
              OnboardingStep::transcriptionEmail, OnboardingStep::whisperPractice,
              OnboardingStep::editModeTranslate}) {
            const auto model = make(step);
            QVERIFY(model->initialText().isEmpty());
            QVERIFY(!model->selectAllOnFocus());
        }
        QCOMPARE(make(OnboardingStep::transcriptionEmail)->appName(), QStringLiteral("Mail"));
        QCOMPARE(make(OnboardingStep::transcriptionList)->windowHeight(), 320);
        QCOMPARE(make(OnboardingStep::editModeTranslate)->windowWidth(), 360);
    }

    // The intro cards' texts: the whisper and voice-edit descriptions name the product.
    void theIntroCards() {
        for (const OnboardingStep step :
             {OnboardingStep::tryIntro, OnboardingStep::whisperIntro, OnboardingStep::editModeIntro}) {
            const IntroCardModel::Card* card = IntroCardModel::forStep(step);
            QVERIFY(card);
            IntroCardModel model(*card);
            QCOMPARE(model.description().contains(AppConfig::productName()),
                     step != OnboardingStep::tryIntro);
            QVERIFY(!model.buttonTitle().isEmpty());
            QCOMPARE(model.titleHighlight().isEmpty(), step == OnboardingStep::tryIntro);
        }
        QCOMPARE(IntroCardModel::forStep(OnboardingStep::ready), nullptr);
    }
};

ORVO_TEST_MAIN(tst_PracticeStepModel)
#include "tst_PracticeStepModel.moc"
