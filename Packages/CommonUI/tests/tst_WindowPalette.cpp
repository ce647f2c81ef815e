#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTest>

using CommonSettings::AppearanceState;
using CommonSettings::ColorScheme;

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initialiseTestPages() {
    Q_INIT_RESOURCE(CommonUITestPages);
}

namespace {

QColor colour(QObject* control, QPalette::ColorGroup group, const char* role) {
    auto* palette = control->property("palette").value<QObject*>();
    const char* groupName = group == QPalette::Disabled ? "disabled" : "active";
    return palette->property(groupName).value<QObject*>()->property(role).value<QColor>();
}

// The control's drawn background, away from its border and text.
QColor drawnBackground(TestSupport::PageHarness& page, QQuickItem* control) {
    const QPointF corner = control->mapToScene(QPointF(4, 4));
    return page.grab().pixelColor(corner.toPoint());
}

} // namespace

class tst_WindowPalette : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        CommonUI::registerQmlModule();
        initialiseTestPages();
    }
    // What a page's window deletes later.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void stockControlsTakeTheApplicationPalette_data() {
        QTest::addColumn<bool>("builtInTheDark");
        QTest::addColumn<bool>("builtLater");
        QTest::addRow("a page built while the dark scheme is on") << true << false;
        QTest::addRow("a control built later while the dark scheme is on") << true << true;
        QTest::addRow("a page built in the light scheme, then switched to dark") << false << false;
        QTest::addRow("a control built later, after a switch to dark") << false << true;
    }
    void stockControlsTakeTheApplicationPalette() {
        QFETCH(bool, builtInTheDark);
        QFETCH(bool, builtLater);
        AppearanceState& appearance = AppearanceState::shared();
        const auto restore = qScopeGuard([&] { appearance.setPreference(std::nullopt); });
        appearance.setPreference(builtInTheDark ? ColorScheme::dark : ColorScheme::light);
        TestSupport::PageHarness page(QUrl(QStringLiteral("qrc:/CommonUITests/StockControls.qml")), {});
        QVERIFY(page.show());
        appearance.setPreference(ColorScheme::dark);
        if (builtLater)
            QMetaObject::invokeMethod(page.root(), "buildLater");
        const QPalette dark = QGuiApplication::palette();
        const QStringList names = builtLater
                                      ? QStringList{QStringLiteral("laterButton")}
                                      : QStringList{QStringLiteral("button"), QStringLiteral("comboBox")};
        for (const QString& name : names) {
            QQuickItem* control = page.find(name);
            QVERIFY2(control, qPrintable(name));
            QTRY_COMPARE(colour(control, QPalette::Active, "button"), dark.color(QPalette::Button));
            QCOMPARE(colour(control, QPalette::Active, "buttonText"), dark.color(QPalette::ButtonText));
            QCOMPARE(colour(control, QPalette::Disabled, "buttonText"),
                     dark.color(QPalette::Disabled, QPalette::ButtonText));
            QVERIFY2(drawnBackground(page, control).lightnessF() < 0.4, qPrintable(name));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The window keeps following the scheme after it has taken a palette of its own.
    void aSwitchBackToLightReachesTheControls() {
        AppearanceState& appearance = AppearanceState::shared();
        const auto restore = qScopeGuard([&] { appearance.setPreference(std::nullopt); });
        appearance.setPreference(ColorScheme::dark);
        TestSupport::PageHarness page(QUrl(QStringLiteral("qrc:/CommonUITests/StockControls.qml")), {});
        QVERIFY(page.show());
        appearance.setPreference(ColorScheme::light);
        QQuickItem* button = page.find(QStringLiteral("button"));
        QVERIFY(button);
        QTRY_COMPARE(colour(button, QPalette::Active, "button"),
                     QGuiApplication::palette().color(QPalette::Button));
        QVERIFY(drawnBackground(page, button).lightnessF() > 0.7);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_WindowPalette>(argc, argv);
}

#include "tst_WindowPalette.moc"
