#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Material.h>
#include <CommonUI/Tokens.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using CommonSettings::AppearanceState;
using CommonSettings::ColorScheme;

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseTestPages() {
    Q_INIT_RESOURCE(CommonUITestPages);
}

namespace {

std::unique_ptr<TestSupport::PageHarness> page(const QString& name) {
    CommonUI::registerQmlModule();
    initialiseTestPages();
    return std::make_unique<TestSupport::PageHarness>(
        QUrl(QStringLiteral("qrc:/CommonUITests/%1.qml").arg(name)), QVariantMap{});
}

QImage region(TestSupport::PageHarness& harness, const QString& objectName) {
    QQuickItem* item = harness.find(objectName);
    if (!item)
        return {};
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return harness.grab().copy(box.toRect());
}

// The item's scene box, for clicks.
QPoint sceneTopLeft(QQuickItem* item) {
    return item->mapToScene(QPointF(0, 0)).toPoint();
}

} // namespace

// The design system's QML components on a display: colours that follow the scheme in place, shapes,
// glass, the circle button and the toast's placement.
class tst_CommonUIComponents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { AppearanceState::shared().setPreference(ColorScheme::light); }
    void cleanup() { AppearanceState::shared().setPreference(std::nullopt); }

    // The panel components in light and dark, on the same items: a scheme change recolours them without
    // reloading the page.
    void theGalleryRecoloursInPlace() {
        auto gallery = page(QStringLiteral("Gallery"));
        QVERIFY(gallery->show());
        QQuickItem* panel = gallery->find(QStringLiteral("surfacePanel"));
        QVERIFY(panel);
        QCOMPARE(panel->property("color").value<QColor>(), QColor::fromRgbF(0.961f, 0.969f, 0.980f));
        AppearanceState::shared().setPreference(ColorScheme::dark);
        QCOMPARE(gallery->find(QStringLiteral("surfacePanel")), panel);
        QCOMPARE(panel->property("color").value<QColor>(), QColor::fromRgbF(0.165f, 0.165f, 0.173f));
        QCOMPARE(gallery->find(QStringLiteral("cardBackground"))->property("color").value<QColor>(),
                 CommonUI::Tokens::shared().cardBackground());
        QVERIFY(gallery->root()->property("spacingSame").toBool());
        QVERIFY(gallery->root()->property("shadowShared").toBool());
        QVERIFY(gallery->capture(QStringLiteral("CommonUI-gallery")));
        ORVO_VERIFY_NO_QML_WARNINGS(*gallery);
    }

    // The capsule radius rounds the short sides fully: it draws what half the height draws.
    void theCapsuleRadiusDrawsACapsule() {
        auto shapes = page(QStringLiteral("Shapes"));
        QVERIFY(shapes->show());
        const QImage capsule = region(*shapes, QStringLiteral("capsule"));
        QVERIFY(!capsule.isNull());
        QCOMPARE(capsule, region(*shapes, QStringLiteral("halfHeight")));
        QCOMPARE(QColor(capsule.pixel(1, 1)), QColor(Qt::white));
        ORVO_VERIFY_NO_QML_WARNINGS(*shapes);
    }

    // Tinted glass draws the thick material whatever the tint.
    void theGlassFallbackIgnoresTheTint() {
        auto shapes = page(QStringLiteral("Shapes"));
        QVERIFY(shapes->show());
        QCOMPARE(region(*shapes, QStringLiteral("tintedRed")),
                 region(*shapes, QStringLiteral("tintedGreen")));
        QCOMPARE(shapes->find(QStringLiteral("tintedRed"))->property("color").value<QColor>(),
                 CommonUI::Tokens::shared().material(CommonUI::Material::Thick));
        ORVO_VERIFY_NO_QML_WARNINGS(*shapes);
    }

    // A 16 by 16 label makes a circle of 32, which shrinks to 95% while pressed; a click outside the circle
    // but inside its square does not count.
    void theCircleButton() {
        auto shapes = page(QStringLiteral("Shapes"));
        QVERIFY(shapes->show());
        QQuickItem* button = shapes->find(QStringLiteral("circleButton"));
        QVERIFY(button);
        QCOMPARE(button->width(), 32.0);
        QCOMPARE(button->height(), 32.0);
        const QPoint centre = sceneTopLeft(button) + QPoint(16, 16);
        QTest::mousePress(&shapes->window(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(button->scale(), 0.95);
        QTest::mouseRelease(&shapes->window(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(button->scale(), 1.0);

        QSignalSpy clicked(button, SIGNAL(clicked()));
        QTest::mouseClick(&shapes->window(), Qt::LeftButton, {}, sceneTopLeft(button) + QPoint(2, 2));
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(&shapes->window(), Qt::LeftButton, {}, centre);
        QCOMPARE(clicked.count(), 1);
        ORVO_VERIFY_NO_QML_WARNINGS(*shapes);
    }

    // Tab reaches a link button and passes over a disabled one; a ring shows while the keyboard brought
    // the focus; Space, Return and Enter press it; a screen reader gets a push button named by its text.
    void theLinkButtonTakesTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addRow("Space") << int(Qt::Key_Space);
        QTest::addRow("Return") << int(Qt::Key_Return);
        QTest::addRow("Enter") << int(Qt::Key_Enter);
    }
    void theLinkButtonTakesTheKeyboard() {
        QFETCH(int, key);
        auto links = page(QStringLiteral("Links"));
        QVERIFY(links->show());
        QQuickView& window = links->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QQuickItem* first = links->find(QStringLiteral("first"));
        QQuickItem* second = links->find(QStringLiteral("second"));
        QVERIFY(first && second);
        const auto ringShown = [](QQuickItem* link) {
            auto* ring = link->findChild<QQuickItem*>(QStringLiteral("focusRing"));
            return ring && ring->isVisible();
        };
        const auto presses = [&](const char* name) {
            return links->root()->property("presses").toMap().value(QLatin1String(name)).toInt();
        };
        QVERIFY(!ringShown(first));

        TestSupport::sendKey(window, Qt::Key_Tab);
        QVERIFY(first->hasActiveFocus());
        QVERIFY(ringShown(first));
        TestSupport::sendKey(window, Qt::Key(key), key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCOMPARE(presses("first"), 1);

        TestSupport::sendKey(window, Qt::Key_Tab);
        QVERIFY(second->hasActiveFocus());
        QVERIFY(!ringShown(first));
        QVERIFY(ringShown(second));
        TestSupport::sendKey(window, Qt::Key(key), key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCOMPARE(presses("second"), 1);
        QCOMPARE(presses("disabled"), 0);
        QCOMPARE(presses("first"), 1);

        for (const auto& [name, text] : {std::pair{"first", "Resend code"}, std::pair{"second", "Skip"}}) {
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(links->find(QLatin1String(name)));
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Button);
            QCOMPARE(accessible->text(QAccessible::Name), QLatin1String(text));
            // The label inside is not a second object of the same name.
            QCOMPARE(accessible->childCount(), 0);
        }
        QVERIFY(links->capture(QStringLiteral("CommonUI-links-focused")));
        ORVO_VERIFY_NO_QML_WARNINGS(*links);
    }

    // A click presses an enabled link and not a disabled one, which shows at half strength.
    void theLinkButtonUnderThePointer() {
        auto links = page(QStringLiteral("Links"));
        QVERIFY(links->show());
        QQuickItem* first = links->find(QStringLiteral("first"));
        QQuickItem* disabled = links->find(QStringLiteral("disabled"));
        QCOMPARE(disabled->opacity(), 0.5);
        QCOMPARE(first->opacity(), 1.0);
        QTest::mouseClick(&links->window(), Qt::LeftButton, {}, sceneTopLeft(first) + QPoint(4, 4));
        QTest::mouseClick(&links->window(), Qt::LeftButton, {}, sceneTopLeft(disabled) + QPoint(4, 4));
        const QVariantMap presses = links->root()->property("presses").toMap();
        QCOMPARE(presses.value(QStringLiteral("first")).toInt(), 1);
        QCOMPARE(presses.value(QStringLiteral("disabled")).toInt(), 0);
        // A click gives no keyboard ring.
        QVERIFY(!first->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible());
        ORVO_VERIFY_NO_QML_WARNINGS(*links);
    }

    // Tab goes from one dialog button to the next, passing over a disabled one, with a ring around the one
    // it reached; Space, Return and Enter press it.
    void theDialogButtonsTakeTheKeyboard_data() { theLinkButtonTakesTheKeyboard_data(); }
    void theDialogButtonsTakeTheKeyboard() {
        QFETCH(int, key);
        auto buttons = page(QStringLiteral("DialogButtons"));
        QVERIFY(buttons->show());
        QQuickView& window = buttons->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto presses = [&](const QString& name) {
            return buttons->root()->property("presses").toMap().value(name).toInt();
        };
        for (const QString& name :
             {QStringLiteral("plain"), QStringLiteral("destructive"), QStringLiteral("highlighted")}) {
            QQuickItem* button = buttons->find(name);
            QVERIFY2(TestSupport::tabTo(window, button), qPrintable(name));
            QVERIFY(button->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible());
            TestSupport::sendKey(window, Qt::Key(key),
                                 key == Qt::Key_Space ? QStringLiteral(" ") : QString());
            QCOMPARE(presses(name), 1);
        }
        QCOMPARE(presses(QStringLiteral("disabled")), 0);
        QVERIFY(buttons->capture(QStringLiteral("CommonUI-dialog-buttons")));
        ORVO_VERIFY_NO_QML_WARNINGS(*buttons);
    }

    // The buttons are drawn in the tokens of the scheme shown, and a change of scheme recolours them in
    // place: the control fill over the card, red text for the destructive one, the accent with white text
    // for the highlighted one, half strength for the disabled one.
    void theDialogButtonsFollowTheScheme() {
        auto buttons = page(QStringLiteral("DialogButtons"));
        QVERIFY(buttons->show());
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const auto textOf = [&](const char* name) {
            return buttons->find(QLatin1String(name))
                ->property("contentItem")
                .value<QQuickItem*>()
                ->property("color")
                .value<QColor>()
                .rgba();
        };
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark, ColorScheme::light}) {
            AppearanceState::shared().setPreference(scheme);
            const QImage frame = buttons->grab();
            QQuickItem* plain = buttons->find(QStringLiteral("plain"));
            QQuickItem* highlighted = buttons->find(QStringLiteral("highlighted"));
            const QColor plainFill = TestSupport::colourAt(frame, plain, QPointF(4, plain->height() / 2));
            QVERIFY2(TestSupport::isCloseTo(
                         plainFill, TestSupport::composited(tokens.fillTertiary(), tokens.cardBackground())),
                     qPrintable(plainFill.name()));
            const QColor accent =
                TestSupport::colourAt(frame, highlighted, QPointF(4, highlighted->height() / 2));
            QVERIFY2(TestSupport::isCloseTo(accent, tokens.brandPrimary()), qPrintable(accent.name()));
            QCOMPARE(textOf("plain"), tokens.textPrimary().rgba());
            QCOMPARE(textOf("destructive"), tokens.statusError().rgba());
            QCOMPARE(textOf("highlighted"), QColor(Qt::white).rgba());
        }
        QCOMPARE(buttons->find(QStringLiteral("disabled"))->opacity(), 0.5);
        ORVO_VERIFY_NO_QML_WARNINGS(*buttons);
    }

    // The card keeps `edgeInset` from its edge and spans the host's width less 16 on each side, however
    // short the message; each type shows light and dark.
    void theToastSitsAtItsEdge_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("top");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("screenshot");
        QTest::addRow("success at the top") << 0 << true << "Saved"
                                            << "Toast-success-top";
        QTest::addRow("an error at the bottom")
            << 1 << false << "The word could not be added: it is already in the list"
            << "Toast-error-bottom";
        QTest::addRow("a warning at the top") << 2 << true << "Microphone not found"
                                              << "Toast-warning-top";
        QTest::addRow("information at the bottom") << 3 << false << "Copied"
                                                   << "Toast-info-bottom";
    }
    void theToastSitsAtItsEdge() {
        QFETCH(int, type);
        QFETCH(bool, top);
        QFETCH(QString, message);
        QFETCH(QString, screenshot);
        auto host = page(QStringLiteral("ToastHost"));
        QVERIFY(host->show());
        QQuickItem* toast = host->find(QStringLiteral("toast"));
        QVERIFY(toast);
        QQuickItem* card = host->find(QStringLiteral("toastCard"));
        QVERIFY(card);
        QVERIFY(!card->isVisible());
        toast->setProperty("type", type);
        toast->setProperty("message", message);
        toast->setProperty("position", top ? 0 : 1);
        toast->setProperty("edgeInset", 20);
        toast->setProperty("presented", true);
        const double height = host->root()->height();
        QTRY_COMPARE(card->y(), top ? 20.0 : height - card->height() - 20);
        QTRY_COMPARE(card->opacity(), 1.0);
        QQuickItem* surface = host->find(QStringLiteral("toastCardSurface"));
        QCOMPARE(surface->width(), host->root()->width() - 32);
        QVERIFY(host->capture(screenshot));

        toast->setProperty("presented", false);
        QTRY_VERIFY(!card->isVisible());
        QCOMPARE(card->y(), top ? -card->height() : height);
        ORVO_VERIFY_NO_QML_WARNINGS(*host);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_CommonUIComponents>(argc, argv);
}

#include "tst_CommonUIComponents.moc"
