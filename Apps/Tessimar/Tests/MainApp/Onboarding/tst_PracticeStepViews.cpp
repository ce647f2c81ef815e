#include "../OnboardingPages.h"
#include "../ProgramChannelPair.h"

#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/TestServices.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/Steps/PracticeStepModel.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::PracticeStepModel;

// The practice screens and intro cards under the page harness (which fails on any QML warning), the
// helper's completion posted by a stand-in on the session bus; scripts/screenshots writes each screen
// waiting and completed and each card at rest, light and dark.
class tst_PracticeStepViews : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramChannelPair> channels;

    static bool settled(OnboardingPages& pages) {
        QQuickItem* step = pages.find(QStringLiteral("stepLoader"));
        return step && !step->childItems().isEmpty() && step->childItems().first()->opacity() == 1;
    }
    static bool continueEnabled(OnboardingPages& pages) {
        QQuickItem* button = pages.find(QStringLiteral("continueButton"));
        return button && button->isEnabled();
    }
    void complete() { channels->helper.post(AppConfig::transcriptionCompleteNotification()); }
    // The user types `text` on the keyboard into the window's focused item.
    static void type(QWindow& window, const QString& text) {
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(&window, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(&window, &release);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("practiceviews"));
        QVERIFY(channels->isRegistered());
    }

    // Each practice screen: its field holds the keyboard focus once shown, typing into it enables nothing,
    // and the helper's finished dictation enables Continue.
    void practiceScreens_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("view");
        QTest::addRow("the list") << 6 << "transcriptionListStepView";
        QTest::addRow("the chat") << 7 << "transcriptionEditStepView";
        QTest::addRow("the whisper chat") << 9 << "whisperPracticeStepView";
        QTest::addRow("the rewrite") << 11 << "editModeRewriteStepView";
        QTest::addRow("the translation") << 13 << "editModeTranslateStepView";
    }
    void practiceScreens() {
        QFETCH(int, index);
        QFETCH(QString, view);
        OnboardingPages pages({}, &channels->mainProgram);
        QVERIFY(pages.show(index));
        QTRY_VERIFY(settled(pages));
        QVERIFY(TestSupport::isShown(pages.find(view)));
        QQuickItem* field = pages.find(QStringLiteral("practiceField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(!continueEnabled(pages));
        // Continue stands inside the window.
        QQuickItem* button = pages.find(QStringLiteral("continueButton"));
        QVERIFY(button->mapToScene(QPointF(0, button->height())).y() <= 640);
        const QString name = QStringLiteral("Practice-%1-%2")
                                 .arg(index, 2, 10, QLatin1Char('0'))
                                 .arg(pages.router->stepName());
        QVERIFY(pages.page->capture(name + QStringLiteral("-waiting")));
        type(pages.page->window(), QStringLiteral(" typed"));
        QVERIFY(field->property("text").toString().endsWith(QStringLiteral(" typed")));
        QVERIFY(!continueEnabled(pages));
        if (index == 6)
            QVERIFY(
                pages.find(QStringLiteral("statusText"))->property("text").toString().contains("Right Ctrl"));
        complete();
        QTRY_VERIFY(continueEnabled(pages));
        if (index == 6)
            QCOMPARE(pages.find(QStringLiteral("statusText"))->property("text").toString(),
                     pages.stepModel<PracticeStepModel>()->statusText());
        QVERIFY(pages.page->capture(name + QStringLiteral("-completed")));
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // Back and forward again: a new screen, its field empty and Continue disabled.
    void aScreenShownAgainStartsAfresh() {
        OnboardingPages pages({}, &channels->mainProgram);
        QVERIFY(pages.show(6));
        QTRY_VERIFY(settled(pages));
        QTRY_VERIFY(pages.find(QStringLiteral("practiceField"))->hasActiveFocus());
        type(pages.page->window(), QStringLiteral("typed"));
        complete();
        QTRY_VERIFY(continueEnabled(pages));
        pages.router->goBack();
        pages.router->goNext();
        QTRY_VERIFY(settled(pages));
        QQuickItem* field = pages.find(QStringLiteral("practiceField"));
        QVERIFY(field->property("text").toString().isEmpty());
        QVERIFY(!continueEnabled(pages));
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // The rewrite's sample is back and selected on every showing, even after an edit.
    void theRewriteSampleIsSelectedEachTime() {
        OnboardingPages pages({}, &channels->mainProgram);
        QVERIFY(pages.show(11));
        QTRY_VERIFY(settled(pages));
        const QString sample = pages.stepModel<PracticeStepModel>()->initialText();
        QVERIFY(!sample.isEmpty());
        QQuickItem* field = pages.find(QStringLiteral("practiceField"));
        QTRY_COMPARE(field->property("selectedText").toString(), sample);
        QVERIFY(field->hasActiveFocus());
        field->setProperty("text", QStringLiteral("edited by hand"));
        pages.router->goNext();
        pages.router->goBack();
        QTRY_VERIFY(settled(pages));
        field = pages.find(QStringLiteral("practiceField"));
        QCOMPARE(field->property("text").toString(), sample);
        QTRY_COMPARE(field->property("selectedText").toString(), sample);
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // The translation's editor is empty, focused and has nothing selected; the picker offers 17 targets.
    void theTranslationEditor() {
        OnboardingPages pages({}, &channels->mainProgram);
        QVERIFY(pages.show(13));
        QTRY_VERIFY(settled(pages));
        QQuickItem* field = pages.find(QStringLiteral("practiceField"));
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(field->property("text").toString().isEmpty());
        QVERIFY(field->property("selectedText").toString().isEmpty());
        QCOMPARE(pages.find(QStringLiteral("languagePicker"))->property("count").toInt(), 17);
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // The e-mail screen, which the router never shows, loads and completes as the others do.
    void theEmailScreen() {
        OnboardingPages pages({}, &channels->mainProgram);
        QVERIFY(pages.show(0));
        const OrvoKeyboard::PracticeScreen* screen =
            OrvoKeyboard::PracticeScreen::forStep(OrvoKeyboard::OnboardingStep::transcriptionEmail);
        PracticeStepModel model(*screen, {&channels->mainProgram, pages.suiteName, {}});
        TestSupport::PageHarness email(
            OrvoKeyboard::MainAppViews::page(
                QStringLiteral("Onboarding/Steps/TranscriptionEmailStepView.qml")),
            {{QStringLiteral("onboarding"), QVariant::fromValue<QObject*>(pages.router.get())},
             {QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)}},
            QSize(1080, 584));
        QVERIFY(email.show());
        // Shown alone, the screen lies on the window, which stands in for the onboarding's background.
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const auto paintOnboarding = [&] { email.window().setColor(tokens.cardBackground()); };
        paintOnboarding();
        QObject::connect(&tokens, &CommonUI::Tokens::changed, &email.window(), paintOnboarding);
        QQuickItem* field = email.find(QStringLiteral("practiceField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(email.find(QStringLiteral("windowTitle"))->property("text").toString(),
                 QStringLiteral("Mail"));
        QVERIFY(email.capture(QStringLiteral("Practice-06-transcriptionEmail-waiting")));
        type(email.window(), QStringLiteral("Hi team, typed"));
        QQuickItem* button = email.find(QStringLiteral("continueButton"));
        QVERIFY(!button->isEnabled());
        complete();
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(email.capture(QStringLiteral("Practice-06-transcriptionEmail-completed")));
        ORVO_VERIFY_NO_QML_WARNINGS(email);
    }

    // The intro cards: Continue at once; the picture rests until the card is shown, then moves.
    void introCards_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("moving");
        QTest::addColumn<qreal>("rest");
        QTest::addRow("before the first practice") << 3 << "tryIntroStepView"
                                                   << "introRing0" << 0.9;
        QTest::addRow("before whisper mode") << 8 << "whisperIntroStepView"
                                             << "introRing0" << 0.9;
        QTest::addRow("before voice editing") << 10 << "editModeIntroStepView"
                                              << "introMicBadge" << 0.95;
    }
    void introCards() {
        QFETCH(int, index);
        QFETCH(QString, view);
        QFETCH(QString, moving);
        QFETCH(qreal, rest);
        OnboardingPages pages;
        QVERIFY(pages.show(index));
        QQuickItem* part = pages.find(moving);
        QVERIFY(part);
        QCOMPARE(part->scale(), rest);
        QVERIFY(continueEnabled(pages));
        // Once faded in, a moment into the picture's first move.
        QTRY_VERIFY(settled(pages));
        QVERIFY(pages.page->capture(QStringLiteral("Practice-%1-%2-rest")
                                        .arg(index, 2, 10, QLatin1Char('0'))
                                        .arg(pages.router->stepName())));
        QTRY_VERIFY(part->scale() > rest + 0.01);
        QVERIFY(TestSupport::isShown(pages.find(view)));
        QVERIFY(pages.find(QStringLiteral("introDescription")));
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // The intro cards' pictures: the 110-point disc's gradient runs from its top-leading to its
    // bottom-trailing corner, and the disc and the microphone badge cast their accent shadows downwards.
    void introPictures_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("part");
        QTest::addRow("the disc of the first practice's card") << 3 << "introDisc";
        QTest::addRow("the microphone badge of the voice editing card") << 10 << "introMicBadge";
    }
    void introPictures() {
        QFETCH(int, index);
        QFETCH(QString, part);
        OnboardingPages pages;
        QVERIFY(pages.show(index));
        QTRY_VERIFY(settled(pages));
        QQuickItem* shape = pages.find(part);
        QVERIFY(shape);
        const QImage image = pages.page->grab();
        const qreal scale = image.devicePixelRatio();
        const QRectF box = shape->mapRectToScene(QRectF(0, 0, shape->width(), shape->height()));
        const auto at = [&](QPointF point) { return image.pixelColor((point * scale).toPoint()); };
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        const QPointF centre = box.center();
        const double radius = box.width() / 2;
        if (part == QLatin1String("introDisc")) {
            // Inside the disc, 45 degrees off each axis: the two ends of the gradient differ, the two
            // points half way along it match. The disc is translucent at its bottom-trailing end, so its
            // shadow, which falls downwards, stays out of this picture.
            QQuickItem* shadow = pages.find(QStringLiteral("introDiscShadow"));
            QVERIFY(shadow);
            shadow->setVisible(false);
            const QImage disc = pages.page->grab();
            shadow->setVisible(true);
            const auto discAt = [&](QPointF point) { return disc.pixelColor((point * scale).toPoint()); };
            const double d = radius * 0.6;
            const QColor topLeading = discAt(centre + QPointF(-d, -d));
            const QColor bottomTrailing = discAt(centre + QPointF(d, d));
            const QColor topTrailing = discAt(centre + QPointF(d, -d));
            const QColor bottomLeading = discAt(centre + QPointF(-d, d));
            QVERIFY2(distance(topLeading, bottomTrailing) > 12,
                     qPrintable(topLeading.name() + QLatin1Char(' ') + bottomTrailing.name()));
            QVERIFY2(distance(topTrailing, bottomLeading) <= 3,
                     qPrintable(topTrailing.name() + QLatin1Char(' ') + bottomLeading.name()));
            // The rings lie alike above and below the disc; only the shadow, 10 points down, tells them
            // apart.
            const QColor below = at(centre + QPointF(0, radius + 8));
            const QColor above = at(centre + QPointF(0, -radius - 8));
            QVERIFY2(distance(below, above) > 6, qPrintable(below.name() + QLatin1Char(' ') + above.name()));
        } else {
            // Below the badge, beside the document, against the card further right.
            const QColor below = at(centre + QPointF(0, radius + 4));
            const QColor away = at(centre + QPointF(radius * 3, radius + 4));
            QVERIFY2(distance(below, away) > 6, qPrintable(below.name() + QLatin1Char(' ') + away.name()));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_PracticeStepViews>(argc, argv);
}
#include "tst_PracticeStepViews.moc"
