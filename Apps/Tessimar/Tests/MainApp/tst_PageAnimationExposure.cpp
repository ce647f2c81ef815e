#include "OnboardingPages.h"
#include "SignInHarness.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <CommonUI/CommonUI.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/TestServices.h>

#include <QApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QSet>
#include <QTest>

#include <MainApp/Views/Login/LoginViewModel.h>
#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/OnboardingStep.h>
#include <functional>
#include <memory>

using OrvoKeyboard::LoginViewModel;
using OrvoKeyboard::OnboardingStep;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

// How the page's window leaves the user's sight, and comes back.
enum class Way { hidden, minimised, whollyCovered, halfCovered };

// A plain window drawn in one colour, over the pages' windows (the window manager does not place it).
class CoverWindow : public QRasterWindow {
public:
    CoverWindow() { setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(40, 40, 40));
    }
};

bool isAnimation(const QObject* object) {
    for (const QMetaObject* type = object->metaObject(); type; type = type->superClass())
        if (qstrcmp(type->className(), "QQuickAbstractAnimation") == 0 ||
            qstrcmp(type->className(), "QQuickFrameAnimation") == 0)
            return true;
    return false;
}

// The items shown on the page, in its visual tree: a repeater's items are not its QObject children.
QList<QQuickItem*> shownItems(QQuickItem* page) {
    QList<QQuickItem*> items{page};
    for (qsizetype index = 0; index < items.size(); ++index)
        items << items[index]->childItems();
    return items;
}

// The page's animations that run and are not paused, by their class.
QStringList runningAnimations(QQuickItem* page) {
    QSet<QObject*> seen;
    QStringList running;
    for (QQuickItem* item : shownItems(page))
        for (QObject* object : item->findChildren<QObject*>())
            if (!seen.contains(object) && isAnimation(object)) {
                seen.insert(object);
                if (object->property("running").toBool() && !object->property("paused").toBool())
                    running << QString::fromLatin1(object->metaObject()->className());
            }
    return running;
}

// Where every item of the page stands and how it is drawn, with the time the logo's bars are painted for.
QList<QVariantList> itemStates(QQuickItem* page) {
    QList<QVariantList> states;
    for (QQuickItem* item : shownItems(page))
        states << QVariantList{item->x(),     item->y(),       item->width(),      item->height(),
                               item->scale(), item->opacity(), item->property("t")};
    return states;
}

} // namespace

Q_DECLARE_METATYPE(Way)

// The sign-in's logo, the Welcome step's rings and bars and an intro card's picture move only while their
// window can be seen: a hidden, minimised or wholly covered window's page runs no animation and changes no
// item, and its animations go on when the window is back. A window covered in part keeps them running.
class tst_PageAnimationExposure : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> harness;
    AnalyticsKit::Analytics analytics;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.animationexposure%1")
                                            .arg(QCoreApplication::applicationPid()),
                                        QStringLiteral("1.0.0"),
                                        QStringLiteral("1"),
                                        {}});
        CommonUI::registerQmlModule();
        QVERIFY(display && display->isRunning());
        QVERIFY2(display->startWindowManager(), qPrintable(display->windowManagerFailure()));
        harness = std::make_unique<SignInHarness>(QStringLiteral("animation-exposure"));
    }

    void offScreenPagesRest_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("rests");
        for (const char* page : {"sign-in", "Welcome", "intro card"}) {
            QTest::addRow("%s, hidden", page) << page << Way::hidden << true;
            QTest::addRow("%s, minimised", page) << page << Way::minimised << true;
            QTest::addRow("%s, wholly covered", page) << page << Way::whollyCovered << true;
            QTest::addRow("%s, half covered", page) << page << Way::halfCovered << false;
        }
    }
    void offScreenPagesRest() {
        QFETCH(QString, page);
        QFETCH(Way, way);
        QFETCH(bool, rests);

        std::shared_ptr<LoginViewModel> login;
        std::unique_ptr<TestSupport::PageHarness> signIn;
        std::unique_ptr<OnboardingPages> onboarding;
        TestSupport::PageHarness* shown = nullptr;
        if (page == QStringLiteral("sign-in")) {
            login = LoginViewModel::make([](auto, bool) -> QCoro::Task<> { co_return; }, [] {},
                                         {harness->account.get(), &analytics,
                                          OrvoKeyboard::AppRuntime::Mode::preview,
                                          [] { return QDateTime::currentDateTimeUtc(); }});
            signIn = std::make_unique<TestSupport::PageHarness>(
                OrvoKeyboard::MainAppViews::page(QStringLiteral("Login/LoginView.qml")),
                QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(login.get())}},
                QSize(1080, 640));
            QVERIFY(signIn->show());
            shown = signIn.get();
        } else {
            onboarding = std::make_unique<OnboardingPages>();
            const OnboardingStep step =
                page == QStringLiteral("Welcome") ? OnboardingStep::welcome : OnboardingStep::tryIntro;
            QVERIFY(onboarding->show(int(OrvoKeyboard::OnboardingSteps::activeSteps().indexOf(step))));
            shown = onboarding->page.get();
        }
        QQuickView& window = shown->window();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QQuickItem* root = shown->root();
        QTRY_VERIFY_WITH_TIMEOUT(!runningAnimations(root).isEmpty(), 10000);

        CoverWindow cover;
        switch (way) {
        case Way::hidden:
            window.hide();
            break;
        case Way::minimised:
            window.showMinimized();
            QTRY_VERIFY_WITH_TIMEOUT(!window.isExposed(), 10000);
            break;
        case Way::whollyCovered:
            cover.setGeometry(window.frameGeometry().adjusted(-20, -20, 20, 20));
            cover.show();
            break;
        case Way::halfCovered:
            cover.setGeometry(QRect(window.geometry().topLeft(), QSize(window.width() / 2, window.height())));
            cover.show();
            break;
        }
        if (cover.isVisible())
            QVERIFY(QTest::qWaitForWindowExposed(&cover, 30000));

        if (rests) {
            QTRY_VERIFY2_WITH_TIMEOUT(runningAnimations(root).isEmpty(),
                                      qPrintable(runningAnimations(root).join(QLatin1String(", "))), 10000);
            // Nothing else moves them either.
            const QList<QVariantList> still = itemStates(root);
            QTest::qWait(400);
            QCOMPARE(itemStates(root), still);
        } else {
            const QList<QVariantList> before = itemStates(root);
            QTRY_VERIFY_WITH_TIMEOUT(itemStates(root) != before, 10000);
            QVERIFY(!runningAnimations(root).isEmpty());
        }

        // Back in sight, the page moves again.
        switch (way) {
        case Way::hidden:
            window.show();
            break;
        case Way::minimised:
            window.showNormal();
            break;
        case Way::whollyCovered:
        case Way::halfCovered:
            cover.hide();
            break;
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!runningAnimations(root).isEmpty(), 10000);
        const QList<QVariantList> back = itemStates(root);
        QTRY_VERIFY_WITH_TIMEOUT(itemStates(root) != back, 10000);
        ORVO_VERIFY_NO_QML_WARNINGS(*shown);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_PageAnimationExposure, QApplication>(argc, argv, display);
}

#include "tst_PageAnimationExposure.moc"
