#include "AccessibleReading.h"
#include "LinkOpeningDesktop.h"
#include "SignInHarness.h"
#include "StandInPortal.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonAuth/AccountError.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/DesktopColorScheme.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/OwnAccessibleTree.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateBus.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/TestServices.h>

#include <QApplication>
#include <QDBusConnection>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <MainApp/Views/Login/LoginViewModel.h>
#include <MainApp/Views/MainAppViews.h>
#include <cmath>

using CommonSettings::AppearanceState;
using CommonSettings::ColorScheme;
using OrvoKeyboard::LoginViewModel;
using Step = LoginViewModel::Step;
using TestSupport::isShown;

namespace {
TestSupport::PrivateXDisplay* display = nullptr;
const QString ada = QStringLiteral("ada@example.org");

QString localized(const QString& key) {
    return TessimarCore::LocalizedStrings::localized(key);
}

// What a press of a control did, by the model and the links the desktop was asked to open.
using Outcome = std::function<bool(LoginViewModel&, const QList<QUrl>& opened)>;
} // namespace

Q_DECLARE_METATYPE(Outcome)

// The sign-in page and its help sheet under the page harness, in each state a user meets.
class tst_LoginView : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> harness;
    AnalyticsKit::Analytics analytics;

    std::shared_ptr<LoginViewModel> makeModel() {
        return LoginViewModel::make([](auto, bool) -> QCoro::Task<> { co_return; }, [] {},
                                    {harness->account.get(), &analytics,
                                     OrvoKeyboard::AppRuntime::Mode::preview,
                                     [] { return QDateTime::currentDateTimeUtc(); }});
    }

    static std::unique_ptr<TestSupport::PageHarness> page(LoginViewModel& model) {
        return std::make_unique<TestSupport::PageHarness>(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Login/LoginView.qml")),
            QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)}},
            QSize(1080, 640));
    }
    static bool visible(TestSupport::PageHarness& page, const QString& name) {
        return isShown(page.find(name));
    }
    static QObject* sheet(TestSupport::PageHarness& page) {
        return page.root()->findChild<QObject*>(QStringLiteral("codeHelpSheet"));
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        CommonUI::registerQmlModule();
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.loginview%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        CommonUI::registerQmlModule();
        harness = std::make_unique<SignInHarness>(QStringLiteral("login-view"));
    }

    void states_data() {
        QTest::addColumn<QString>("email");
        // How the code step was reached: "" (not), "haveCode" or "sent" (a code was sent).
        QTest::addColumn<QString>("codeStep");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        QTest::addRow("an empty address")
            << ""
            << "" << false << false << QStringList{"emailField"}
            << QStringList{"sendButton", "invalidEmailHint", "errorBanner"} << "Login-address-empty";
        QTest::addRow("an address with a space inside")
            << "ada @example.org"
            << "" << false << false << QStringList{"invalidEmailHint"}
            << QStringList{"sendButton", "haveCodeButton"} << "Login-address-invalid";
        QTest::addRow("a valid address")
            << ada << "" << false << false << QStringList{"sendButton", "haveCodeButton"}
            << QStringList{"invalidEmailHint", "codeStep"} << "Login-address";
        QTest::addRow("the code step without a code sent")
            << ada << "haveCode" << false << false
            << QStringList{"codeField",      "verifyButton", "resendButton",
                           "codeHelpButton", "typedAddress", "codeStepEnvelope"}
            << QStringList{"emailStep", "codeSentTo", "resendCountdown"} << "Login-code";
        QTest::addRow("a code sent, counting down")
            << ada << "sent" << false << false << QStringList{"codeSentTo", "resendCountdown", "codeField"}
            << QStringList{"resendButton", "emailStep"} << "Login-code-sent";
        QTest::addRow("an error") << ada << "haveCode" << true << false
                                  << QStringList{"errorBanner", "errorMessage", "contactSupportButton"}
                                  << QStringList{} << "Login-error";
        QTest::addRow("the help sheet") << ada << "haveCode" << false << true
                                        << QStringList{"codeHelpChangeEmail", "codeHelpContactSupport"}
                                        << QStringList{"errorBanner"} << "Login-help-sheet";
    }
    void states() {
        QFETCH(QString, email);
        QFETCH(QString, codeStep);
        QFETCH(bool, error);
        QFETCH(bool, help);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        auto model = makeModel();
        model->editEmail(email);
        if (codeStep == QLatin1String("sent")) {
            model->sendCode(true);
            QVERIFY(QTest::qWaitFor([&] { return model->codeSent() && !model->isSendingCode(); }));
        } else if (codeStep == QLatin1String("haveCode")) {
            model->haveCode();
        }
        if (error) {
            model->editCode(QStringLiteral("123456"));
            model->handleError(std::make_exception_ptr(CommonAuth::AccountError::invalidCode({})));
        }
        auto view = page(*model);
        QVERIFY(view->show());
        if (help) {
            model->openCodeHelp();
            QVERIFY(QTest::qWaitFor([&] { return sheet(*view)->property("opened").toBool(); }));
        }
        for (const QString& name : shown) {
            QQuickItem* item = view->find(name);
            if (!item)
                item = qobject_cast<QQuickItem*>(
                    sheet(*view)->property("contentItem").value<QObject*>()->findChild<QQuickItem*>(name));
            QVERIFY2(isShown(item), qPrintable(name));
        }
        for (const QString& name : hidden)
            QVERIFY2(!visible(*view, name), qPrintable(name));
        // A screen reader hears texts, never the keys behind them.
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        QVERIFY2(std::any_of(tree->begin(), tree->end(),
                             [](const auto& node) {
                                 return node.name == localized(QStringLiteral("login.subtitle"));
                             }),
                 qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        const QStringList keys = AccessibleReading::textKeysAmong(*tree);
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(QStringLiteral(", "))));
        // And names the help sheet by its title.
        QCOMPARE(AccessibleReading::dialogNamesAmong(*tree),
                 help ? QStringList{localized(QStringLiteral("login.codeHelp.title"))} : QStringList{});
        QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The brand side's animated logo: 140 points, its row of five bars centred at (493.1, 166.1) of a
    // 618.2-unit square, each bar a capsule 26 units wide with 12 between them, as high as its base height
    // times 0.5 to 1 by the time, and drawn at that opacity.
    void theAnimatedLogosBars() {
        auto model = makeModel();
        auto view = page(*model);
        QVERIFY(view->show());
        QQuickItem* logo = view->find(QStringLiteral("brandLogo"));
        QVERIFY(logo);
        QCOMPARE(logo->width(), 140.0);
        // A moment into the animation, so the bars stand at different heights; held there.
        QTRY_VERIFY(logo->property("t").toDouble() > 0);
        logo->setProperty("animated", false);
        QQuickItem* bars = TestSupport::findItem(logo, QStringLiteral("logoBars"));
        QVERIFY(bars);
        const double unit = 140 / 618.2;
        const double t = logo->property("t").toDouble();
        const double base[] = {72, 120, 168, 120, 72};
        const QImage image = view->grab();
        for (int i = 0; i < 5; ++i) {
            QRectF box;
            qreal opacity = 0;
            QVERIFY(QMetaObject::invokeMethod(bars, "barRect", Q_RETURN_ARG(QRectF, box), Q_ARG(int, i)));
            QVERIFY(
                QMetaObject::invokeMethod(bars, "barOpacity", Q_RETURN_ARG(qreal, opacity), Q_ARG(int, i)));
            const QRectF bar = bars->mapRectToItem(logo, box);
            const double f = 0.5 + 0.25 * (1 + std::sin(2 * M_PI * (t + 0.1 * i) / 2.0));
            QVERIFY2(qAbs(bar.width() - 26 * unit) < 0.001, qPrintable(QString::number(bar.width())));
            QVERIFY2(qAbs(bar.center().x() - (493.1 + (i - 2) * 38) * unit) < 0.01,
                     qPrintable(QStringLiteral("bar %1 at x %2").arg(i).arg(bar.center().x())));
            QVERIFY2(qAbs(bar.center().y() - 166.1 * unit) < 0.01,
                     qPrintable(QStringLiteral("bar %1 at y %2").arg(i).arg(bar.center().y())));
            QVERIFY2(qAbs(bar.height() - f * base[i] * unit) < 0.01,
                     qPrintable(QStringLiteral("bar %1 %2 high").arg(i).arg(bar.height())));
            QVERIFY(qAbs(opacity - f) < 1e-6);
            // A capsule: its ends are round, so the corner of its box shows the brand side where the
            // middle of its top end shows the bar.
            const QRectF onScreen = bars->mapRectToScene(box);
            const auto whiteness = [&](QPointF point) {
                const QColor colour = image.pixelColor((point * image.devicePixelRatio()).toPoint());
                return colour.red() + colour.green();
            };
            QVERIFY2(whiteness(QPointF(onScreen.center().x(), onScreen.top() + 1.5)) >
                         whiteness(onScreen.topLeft() + QPointF(0.5, 0.5)) + 20,
                     qPrintable(QStringLiteral("bar %1's ends are square").arg(i)));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The form side's logo, 48 points with its bars at rest: five bars, each two pixels wide and under one
    // apart, drawn apart (the software scene graph placed them on whole pixels, where they ran into one).
    void theSmallLogoKeepsItsBarsApart() {
        auto model = makeModel();
        auto view = page(*model);
        QVERIFY(view->show());
        QQuickItem* bars =
            TestSupport::findItem(view->find(QStringLiteral("logo")), QStringLiteral("logoBars"));
        QVERIFY(bars);
        const QImage image = view->grab();
        const QRectF row = bars->mapRectToScene(QRectF(0, 0, bars->width(), bars->height()));
        // Across the row's middle, the bars are the darker runs on the light form side.
        const int y = int((row.center().y()) * image.devicePixelRatio());
        QList<int> shades;
        for (int x = int(row.left() * image.devicePixelRatio()) - 1;
             x <= int(row.right() * image.devicePixelRatio()) + 1; ++x)
            shades << qGray(image.pixel(x, y));
        int runs = 0;
        bool inBar = false;
        const int background = qGray(image.pixel(int(row.left() * image.devicePixelRatio()) - 3, y));
        for (int shade : std::as_const(shades)) {
            const bool dark = shade < background - 40;
            if (dark && !inBar)
                ++runs;
            inBar = dark;
        }
        QStringList across;
        for (int shade : std::as_const(shades))
            across << QString::number(shade);
        QVERIFY2(runs == 5,
                 qPrintable(QStringLiteral("%1 bars in %2").arg(runs).arg(across.join(QLatin1Char(' ')))));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Tab brings a keyboard user to each link of the sign-in and of its help sheet: a ring shows around
    // it, a screen reader hears a push button named by its shown text, and Space or Return presses it.
    void theLinksTakeTheKeyboard_data() {
        QTest::addColumn<QString>("codeStep");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("textKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<Outcome>("outcome");
        const auto opened = [](QUrl url) {
            return Outcome([url](LoginViewModel&, const QList<QUrl>& urls) { return urls.contains(url); });
        };
        const Outcome mailed = [](LoginViewModel&, const QList<QUrl>& urls) {
            return urls.size() == 1 && urls.first().scheme() == QLatin1String("mailto");
        };
        QTest::addRow("I have a code, with Space")
            << "" << false << false << "haveCodeButton"
            << "login.haveCode" << int(Qt::Key_Space)
            << Outcome([](LoginViewModel& model, const QList<QUrl>&) { return model.step() == Step::code; });
        QTest::addRow("the privacy policy, with Return")
            << "" << false << false << "privacyLink"
            << "login.privacy" << int(Qt::Key_Return) << opened(OrvoKeyboard::AppConfig::privacyURL());
        QTest::addRow("the terms, with Space")
            << "" << false << false << "termsLink"
            << "login.terms" << int(Qt::Key_Space) << opened(OrvoKeyboard::AppConfig::termsURL());
        QTest::addRow("change the address, with Return")
            << "haveCode" << false << false << "changeEmailButton"
            << "login.changeEmail" << int(Qt::Key_Return)
            << Outcome([](LoginViewModel& model, const QList<QUrl>&) { return model.step() == Step::email; });
        QTest::addRow("resend the code, with Space")
            << "haveCode" << false << false << "resendButton"
            << "login.resendCode" << int(Qt::Key_Space)
            << Outcome([](LoginViewModel& model, const QList<QUrl>&) {
                   return model.isSendingCode() || model.codeSent();
               });
        QTest::addRow("the code help, with Return")
            << "haveCode" << false << false << "codeHelpButton"
            << "login.codeHelp.title" << int(Qt::Key_Return)
            << Outcome([](LoginViewModel& model, const QList<QUrl>&) { return model.showsCodeHelp(); });
        QTest::addRow("contact support from the error, with Space")
            << "haveCode" << true << false << "contactSupportButton"
            << "login.error.contactSupport" << int(Qt::Key_Space) << mailed;
        QTest::addRow("contact support from the help sheet, with Space")
            << "haveCode" << false << true << "codeHelpContactSupport"
            << "login.error.contactSupport" << int(Qt::Key_Space) << mailed;
    }
    void theLinksTakeTheKeyboard() {
        QFETCH(QString, codeStep);
        QFETCH(bool, error);
        QFETCH(bool, help);
        QFETCH(QString, link);
        QFETCH(QString, textKey);
        QFETCH(int, key);
        QFETCH(Outcome, outcome);
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        links.installHandler({QStringLiteral("https"), QStringLiteral("mailto")});
        auto model = makeModel();
        model->editEmail(ada);
        if (codeStep == QLatin1String("haveCode"))
            model->haveCode();
        if (error)
            model->handleError(std::make_exception_ptr(CommonAuth::AccountError::invalidCode({})));
        auto view = page(*model);
        QVERIFY(view->show());
        QQuickView& window = view->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QQuickItem* target = view->find(link);
        if (help) {
            model->openCodeHelp();
            QVERIFY(QTest::qWaitFor([&] { return sheet(*view)->property("opened").toBool(); }));
            target = sheet(*view)->property("contentItem").value<QQuickItem*>()->findChild<QQuickItem*>(link);
        }
        QVERIFY(target);

        QVERIFY2(TestSupport::tabTo(window, target), qPrintable(link));
        QVERIFY(target->property("visualFocus").toBool());
        if (auto* ring = target->findChild<QQuickItem*>(QStringLiteral("focusRing")))
            QVERIFY(ring->isVisible());
        else
            QVERIFY(help);
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        const std::optional<AccessibleReading::Node> focused = AccessibleReading::focused(*tree);
        QVERIFY2(focused, qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        QCOMPARE(focused->role, QStringLiteral("push button"));
        QCOMPARE(focused->name, localized(textKey));
        if (!help)
            QVERIFY(view->capture(QStringLiteral("Login-focus-") + link));

        TestSupport::sendKey(window, Qt::Key(key), key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QTRY_VERIFY(outcome(*model, links.opened()));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Escape closes the sheet and changes nothing else; the change-address button returns to the address
    // step.
    void theHelpSheetsWaysOut() {
        auto model = makeModel();
        model->editEmail(ada);
        model->haveCode();
        model->editCode(QStringLiteral("12"));
        auto view = page(*model);
        QVERIFY(view->show());
        view->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view->window()));
        model->openCodeHelp();
        QVERIFY(QTest::qWaitFor([&] { return sheet(*view)->property("opened").toBool(); }));
        // The program's own key events, as in typing(): a spontaneous Escape the accessibility bridge still
        // held when the window went was never freed.
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent escape(type, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&view->window(), &escape);
        }
        QVERIFY(QTest::qWaitFor([&] { return !model->showsCodeHelp(); }));
        QCOMPARE(model->step(), Step::code);
        QCOMPARE(model->code(), QStringLiteral("12"));
        QCOMPARE(model->email(), ada);

        model->openCodeHelp();
        QVERIFY(QTest::qWaitFor([&] { return sheet(*view)->property("opened").toBool(); }));
        QObject* change = sheet(*view)
                              ->property("contentItem")
                              .value<QObject*>()
                              ->findChild<QObject*>(QStringLiteral("codeHelpChangeEmail"));
        QVERIFY(change);
        QVERIFY(QMetaObject::invokeMethod(change, "clicked"));
        QCOMPARE(model->step(), Step::email);
        QVERIFY(!model->showsCodeHelp());
        QVERIFY(QTest::qWaitFor([&] { return !sheet(*view)->property("visible").toBool(); }));
        QVERIFY(visible(*view, QStringLiteral("emailField")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Typing reaches the model as edits; Return sends.
    void typing() {
        auto model = makeModel();
        auto view = page(*model);
        QVERIFY(view->show());
        QQuickItem* field = view->find(QStringLiteral("emailField"));
        QVERIFY(field);
        field->forceActiveFocus();
        // The program's own key events: Qt's accessibility bridge holds every spontaneous key (QTest's pose
        // as one) until the shared accessibility registry has answered for it, so under load keys came late
        // or not at all, and a key still held when the window went was never freed.
        for (const QChar character : QStringLiteral("ada @x.org")) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, QTest::asciiToKey(character.toLatin1()), Qt::NoModifier,
                                QString(character));
                QCoreApplication::sendEvent(&view->window(), &event);
            }
        }
        QCOMPARE(model->email(), QStringLiteral("ada @x.org"));
        QVERIFY(visible(*view, QStringLiteral("invalidEmailHint")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A switch of the desktop's scheme at its settings portal recolours the shown page's items in place.
    void theDesktopsSchemeRecoloursThePageInPlace() {
        TestSupport::PrivateBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection portalConnection = bus.connect(QStringLiteral("portal"));
        StandInPortal portal;
        portal.scheme = 2;
        QVERIFY(portal.serve(portalConnection));
        AppearanceState& appearance = AppearanceState::shared();
        const std::optional<ColorScheme> before = appearance.preference();
        appearance.setPreference(std::nullopt);
        const auto restore = qScopeGuard([&] {
            appearance.setDesktopScheme(ColorScheme::light);
            appearance.setPreference(before);
        });
        OrvoKeyboard::DesktopColorScheme desktop(appearance, bus.connect(QStringLiteral("program")));
        desktop.start();
        QVERIFY(QTest::qWaitFor([&] { return desktop.hasAnswered(); }));
        QVERIFY(!appearance.isDark());

        auto model = makeModel();
        auto view = page(*model);
        QVERIFY(view->show());
        QQuickItem* title = view->find(QStringLiteral("title"));
        QVERIFY(title);
        const auto shade = [title] { return qGray(title->property("color").value<QColor>().rgb()); };
        QVERIFY(shade() < 64);
        portal.switchTo(portalConnection, 1);
        QVERIFY(QTest::qWaitFor([&] { return appearance.isDark(); }));
        // The new palette reaches the page's items a turn later.
        QTRY_VERIFY(shade() > 192);
        QCOMPARE(view->find(QStringLiteral("title")), title);
        portal.switchTo(portalConnection, 2);
        QTRY_VERIFY(shade() < 64);
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_LoginView, QApplication>(argc, argv, display);
}

#include "tst_LoginView.moc"
