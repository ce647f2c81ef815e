#include "LinkOpeningDesktop.h"
#include "SignInHarness.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/FeedbackError.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TestSupport/Await.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/StandInBackEnd.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <MainApp/Views/Dashboard/FeedbackCardViewModel.h>
#include <MainApp/Views/History/HistoryFeedbackViewModel.h>
#include <MainApp/Views/Links/LinkOpenFailureWindow.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Login/LoginViewModel.h>
#include <MainApp/Views/Root/MainScene.h>
#include <MainApp/Views/Settings/AboutSettings.h>
#include <MainApp/Views/Settings/CrossPlatformPromoCard.h>
#include <MainApp/Views/Settings/SettingsViewModel.h>
#include <MainApp/Views/Updates/ForceUpdateViewModel.h>
#include <MainApp/Views/Updates/UpdateCheckViewModel.h>

using namespace OrvoKeyboard;
using TestSupport::StandInReply;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;
constexpr int limit = 60'000;

// Every place of the main program that opens a web page or a mail, as a user presses it.
enum class Place {
    signInPrivacy,
    signInTerms,
    signInContactSupport,
    codeHelpContactSupport,
    menuSupport,
    menuWebsite,
    settingsPrivacy,
    settingsFeedback,
    settingsPromotion,
    updateCheckDownload,
    forcedUpdateDownload,
    dashboardFeedbackMail,
    historyFeedbackMail,
};

bool isMail(Place place) {
    return place == Place::signInContactSupport || place == Place::codeHelpContactSupport ||
           place == Place::settingsFeedback || place == Place::dashboardFeedbackMail ||
           place == Place::historyFeedbackMail;
}

// The web page a place opens; a mail place opens a mail to the support address.
QUrl webPageOf(Place place) {
    switch (place) {
    case Place::signInPrivacy:
    case Place::settingsPrivacy:
        return AppConfig::privacyURL();
    case Place::signInTerms:
        return AppConfig::termsURL();
    case Place::menuSupport:
        return AppConfig::supportURL();
    case Place::menuWebsite:
        return AppConfig::websiteURL();
    case Place::settingsPromotion:
    case Place::forcedUpdateDownload:
        return AppConfig::downloadURL();
    case Place::updateCheckDownload:
        return UpdateCheckViewModel::downloadPage();
    default:
        return {};
    }
}

} // namespace

Q_DECLARE_METATYPE(Place)

// Each place of the main program that opens a web page or a mail, pressed with the program's own opener
// on a desktop of the test's own: where no browser or mail program can be started, the program's message
// names the page's address or the support address to copy; where one can, that program gets the address
// and no message shows.
class tst_ProgramLinks : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> service;
    std::unique_ptr<CommonAuth::FeedbackClient> feedback;
    AnalyticsKit::Analytics analytics;

    // Presses the place's link, as the page's control does.
    void press(Place place) {
        switch (place) {
        case Place::signInPrivacy:
        case Place::signInTerms:
        case Place::signInContactSupport:
        case Place::codeHelpContactSupport: {
            const auto login =
                LoginViewModel::make([](auto, bool) -> QCoro::Task<> { co_return; }, [] {},
                                     {service->account.get(), &analytics, AppRuntime::Mode::unitTest, {}});
            login->editEmail(QStringLiteral("ada@example.org"));
            if (place == Place::signInPrivacy)
                login->openPrivacyPolicy();
            else if (place == Place::signInTerms)
                login->openTerms();
            else if (place == Place::signInContactSupport)
                login->contactSupport();
            else
                login->contactSupportAboutMissingCode();
            return;
        }
        case Place::menuSupport:
        case Place::menuWebsite: {
            MainScene::Collaborators collaborators;
            collaborators.mode = AppRuntime::Mode::unitTest;
            collaborators.quit = [] {};
            collaborators.recordDiagnostic = [](CommonAuth::AuthDiagnosticEventName) {};
            collaborators.defaults = CommonSettings::UserDefaults::suite(
                QStringLiteral("program-links-") + QUuid::createUuid().toString(QUuid::Id128));
            collaborators.content.account = service->account.get();
            collaborators.content.analytics = &analytics;
            collaborators.helperStatus.helperRuns = [] { return true; };
            MainScene scene(std::move(collaborators));
            if (place == Place::menuSupport)
                scene.openSupport();
            else
                scene.openWebsite();
            return;
        }
        case Place::settingsPrivacy:
        case Place::settingsFeedback:
        case Place::settingsPromotion: {
            SettingsViewModel::Collaborators collaborators;
            collaborators.mode = AppRuntime::Mode::unitTest;
            collaborators.account = service->account.get();
            collaborators.analytics = &analytics;
            collaborators.applyAppearance = [](const QString&) {};
            collaborators.autostart = XdgAutostartEntry(
                TestSupport::scratchPath(QStringLiteral("autostart")) + QStringLiteral("/links.desktop"),
                QStringLiteral("OrvoKeyboard"), QStringLiteral("/usr/bin/OrvoKeyboard"));
            SettingsViewModel settings(std::move(collaborators), false);
            if (place == Place::settingsPrivacy)
                settings.about()->openLink(settings.about()->privacyUrl());
            else if (place == Place::settingsFeedback)
                settings.about()->sendFeedback();
            else
                settings.promo()->open();
            return;
        }
        case Place::updateCheckDownload: {
            UpdateCheckViewModel check;
            check.showAvailable(QStringLiteral("9.9.9"));
            check.openDownloadPage();
            return;
        }
        case Place::forcedUpdateDownload:
            ForceUpdateViewModel(nullptr).openDownloadPage();
            return;
        case Place::dashboardFeedbackMail: {
            // The account may not send feedback: the card mails it.
            service->backEnd.enqueue("POST", QStringLiteral("feedback/"), StandInReply::empty(403));
            FeedbackCardViewModel::Collaborators collaborators;
            collaborators.client = feedback.get();
            collaborators.isPreview = false;
            FeedbackCardViewModel card(std::move(collaborators));
            card.setRecord(record());
            card.startFeedback();
            card.setFeedbackText(QStringLiteral("The second word was wrong"));
            card.submit();
            QVERIFY(card.submission());
            TestSupport::await(card.submission()->finished());
            return;
        }
        case Place::historyFeedbackMail: {
            HistoryFeedbackViewModel::Collaborators collaborators;
            collaborators.submit = [](TranscriptionRecord, QString, bool, bool, QString,
                                      CommonKit::CancellationToken) -> QCoro::Task<> {
                throw CommonAuth::FeedbackError::forbidden();
                co_return;
            };
            collaborators.hasAudio = [](const TranscriptionRecord&) { return false; };
            collaborators.isPreview = false;
            HistoryFeedbackViewModel form(record(), std::move(collaborators));
            form.setFeedbackText(QStringLiteral("The second word was wrong"));
            // The form's submission ends with it: it stays until the mail went to the opener.
            QSignalSpy settled(&LinkOpener::shared(), &LinkOpener::settled);
            form.submit();
            QVERIFY(settled.wait(limit));
            return;
        }
        }
    }

    static std::shared_ptr<TranscriptionRecord> record() {
        return std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("raw words"), QStringLiteral("Hello there"),
            QStringLiteral("Direct"), QStringLiteral("en"), 3.0, QStringLiteral("dictation"), std::nullopt);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.programlinks%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        AppConfig::sharedDefaults()->set(QStringLiteral("en"), AppConfig::selectedLanguageKey);
        service = std::make_unique<SignInHarness>(QStringLiteral("program-links"));
        feedback = std::make_unique<CommonAuth::FeedbackClient>(*service->authClient, service->network,
                                                                service->journal);
        feedback->configure(service->backEnd.baseUrl());
        feedback->configure(
            CommonAuth::TokenProvider([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }));
    }
    void init() {
        // Each row's message is its own.
        if (LinkOpenFailureWindow* failure = LinkOpener::shared().failureWindow())
            failure->window()->hide();
    }

    void pressingALink_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<bool>("programs");
        const QList<std::pair<const char*, Place>> places = {
            {"the sign-in's privacy policy", Place::signInPrivacy},
            {"the sign-in's terms", Place::signInTerms},
            {"the sign-in's contact support", Place::signInContactSupport},
            {"the code help's contact support", Place::codeHelpContactSupport},
            {"the menu's support", Place::menuSupport},
            {"the menu's website", Place::menuWebsite},
            {"the settings' privacy link", Place::settingsPrivacy},
            {"the settings' feedback mail", Place::settingsFeedback},
            {"the settings' promotion card", Place::settingsPromotion},
            {"the update check's download", Place::updateCheckDownload},
            {"the forced update's download", Place::forcedUpdateDownload},
            {"the dashboard's feedback mail", Place::dashboardFeedbackMail},
            {"the history's feedback mail", Place::historyFeedbackMail},
        };
        for (const auto& [name, place] : places) {
            QTest::addRow("%s with no browser or mail program", name) << place << false;
            QTest::addRow("%s with both", name) << place << true;
        }
    }
    void pressingALink() {
        QFETCH(Place, place);
        QFETCH(bool, programs);
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        if (programs)
            links.installHandler({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
        QSignalSpy settled(&LinkOpener::shared(), &LinkOpener::settled);
        press(place);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!settled.isEmpty() || settled.wait(limit));
        const QUrl url = settled.first().at(0).toUrl();
        QCOMPARE(settled.first().at(1).toBool(), programs);
        if (isMail(place)) {
            QCOMPARE(url.scheme(), QStringLiteral("mailto"));
            QCOMPARE(url.path(), AppConfig::feedbackEmail());
        } else {
            QCOMPARE(url, webPageOf(place));
        }
        LinkOpenFailureWindow* failure = LinkOpener::shared().failureWindow();
        if (programs) {
            QCOMPARE(links.opened(), QList<QUrl>{url});
            QVERIFY(!failure || !failure->window()->isVisible());
            return;
        }
        QVERIFY(links.opened().isEmpty());
        QVERIFY(failure && failure->window());
        QVERIFY(QTest::qWaitForWindowExposed(failure->window()));
        QQuickItem* address =
            TestSupport::findItem(failure->window()->contentItem(), QStringLiteral("linkOpenFailureAddress"));
        QVERIFY(TestSupport::isShown(address));
        QCOMPARE(address->property("text").toString(),
                 isMail(place) ? AppConfig::feedbackEmail() : webPageOf(place).toDisplayString());
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_ProgramLinks, QApplication>(argc, argv, display);
}

#include "tst_ProgramLinks.moc"
