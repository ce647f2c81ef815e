#include "../OnboardingPages.h"

#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefaults.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/SchemePreference.h>

#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/Components/WrappingLayout.h>
#include <MainApp/Views/Onboarding/Steps/ReadyStepModel.h>

using OrvoKeyboard::ReadyStepModel;
using OrvoKeyboard::WrappingLayout;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;
using Sizes = QList<QSizeF>;
using Rows = QList<WrappingLayout::Row>;

Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Rows)

namespace {

using TestSupport::findItem;

std::optional<qreal> widthOf(qreal width) {
    return width < 0 ? std::nullopt : std::optional<qreal>(width);
}

// A component of the onboarding alone under the page harness.
TestSupport::PageHarness component(const QString& file, const QVariantMap& properties, QSize size) {
    CommonUI::registerQmlModule();
    return TestSupport::PageHarness(OrvoKeyboard::MainAppViews::page(QStringLiteral("Onboarding/") + file),
                                    properties, size);
}

} // namespace

// The onboarding's shared widgets and the pure parts of its steps.
class tst_OnboardingComponents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Line breaking of the program names: a line takes items while they fit the width (exactly the width
    // fits), an item wider than the width stands alone, and the height is the lines' plus the spacing
    // between them.
    void computeRows_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QSizeF>("size");
        const QSizeF item(100, 30);
        QTest::addRow("three of 100 in 300: two, then one")
            << qreal(300) << Sizes{item, item, item} << Rows{{0, {item, item}, 30}, {2, {item}, 30}}
            << QSizeF(300, 68);
        QTest::addRow("a line exactly as wide as the width stays one")
            << qreal(300) << Sizes{{146, 30}, {146, 20}} << Rows{{0, {{146, 30}, {146, 20}}, 30}}
            << QSizeF(300, 30);
        QTest::addRow("an item wider than the width stands alone")
            << qreal(300) << Sizes{item, {400, 40}, item}
            << Rows{{0, {item}, 30}, {1, {{400, 40}}, 40}, {2, {item}, 30}} << QSizeF(300, 116);
        QTest::addRow("no items") << qreal(300) << Sizes{} << Rows{} << QSizeF(300, 0);
        QTest::addRow("an unspecified width puts all on one line and reports no width")
            << qreal(-1) << Sizes{item, item, item, item} << Rows{{0, {item, item, item, item}, 30}}
            << QSizeF(0, 30);
    }
    void computeRows() {
        QFETCH(qreal, width);
        QFETCH(Sizes, sizes);
        QTEST(WrappingLayout::computeRows(widthOf(width), sizes, 8), "rows");
        QTEST(WrappingLayout::sizeThatFits(widthOf(width), sizes, 8), "size");
    }

    // Each line is centred; one wider than the bounds extends beyond them equally on both sides, and a
    // lower item sits at the top of its line.
    void placements() {
        const QList<QPointF> points =
            WrappingLayout::placements(qreal(300), 300, Sizes{{100, 30}, {100, 20}, {400, 30}}, 8);
        QCOMPARE(points, (QList<QPointF>{{46, 0}, {154, 0}, {-50, 38}}));
    }

    // The breadcrumb highlights the current step's group, earlier groups secondary and later ones
    // tertiary; the progress bar fills currentStep / 14 of its width.
    void breadcrumbAndProgress_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("positions");
        QTest::addColumn<double>("fraction");
        QTest::addRow("the welcome") << 0 << QStringList{"current", "later", "later", "later"} << 0.0;
        QTest::addRow("the microphone test")
            << 2 << QStringList{"earlier", "earlier", "current", "later"} << 2.0 / 14;
        QTest::addRow("the chat practice, half way")
            << 7 << QStringList{"earlier", "earlier", "earlier", "current"} << 0.5;
        QTest::addRow("the whisper practice")
            << 9 << QStringList{"earlier", "earlier", "earlier", "current"} << 9.0 / 14;
        QTest::addRow("the ready step, full")
            << 14 << QStringList{"earlier", "earlier", "earlier", "current"} << 1.0;
    }
    void breadcrumbAndProgress() {
        QFETCH(int, index);
        QFETCH(QStringList, positions);
        OnboardingPages pages;
        QVERIFY(pages.show(index));
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        for (int group = 0; group < 4; ++group) {
            QQuickItem* title = pages.find(QStringLiteral("breadcrumbGroup%1").arg(group));
            QVERIFY(title);
            QCOMPARE(title->property("position").toString(), positions.at(group));
            const QString position = positions.at(group);
            QCOMPARE(title->property("font").value<QFont>().pixelSize(), position == "current" ? 14 : 13);
            const QColor expected = position == "current"   ? tokens.textPrimary()
                                    : position == "earlier" ? tokens.textSecondary()
                                                            : tokens.textTertiary();
            QCOMPARE(title->property("color").value<QColor>().name(QColor::HexArgb),
                     expected.name(QColor::HexArgb));
        }
        QFETCH(double, fraction);
        QQuickItem* bar = pages.find(QStringLiteral("onboardingProgressBar"));
        QQuickItem* fill = pages.find(QStringLiteral("progressFill"));
        QTRY_VERIFY(qAbs(fill->width() - bar->width() * fraction) < 0.01);
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // A disabled call to action is grey at full opacity and takes no click.
    void aDisabledPrimaryButton() {
        TestSupport::PageHarness page = component(
            QStringLiteral("Components/OnboardingPrimaryButton.qml"),
            {{QStringLiteral("title"), QStringLiteral("Continue")}, {QStringLiteral("isEnabled"), false}},
            QSize(220, 44));
        QVERIFY(page.show());
        QQuickItem* button = page.root();
        // A disabled item takes no pointer events, so no click reaches it.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->opacity(), 1.0);
        QCOMPARE(
            findItem(button, QStringLiteral("primaryButtonBackground"))->property("color").value<QColor>(),
            QColor("gray"));
        button->setProperty("isEnabled", true);
        QVERIFY(button->isEnabled());
        QCOMPARE(
            findItem(button, QStringLiteral("primaryButtonBackground"))->property("color").value<QColor>(),
            CommonUI::Tokens::shared().brandPrimary());
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The back button's fill follows a change of appearance at once (a fade there left the light fill
    // behind the grey text after a switch to dark), and deepens under the pointer.
    void theBackButtonFill() {
        TestSupport::PageHarness page =
            component(QStringLiteral("Components/OnboardingBackButton.qml"),
                      {{QStringLiteral("title"), QStringLiteral("Back")}}, QSize(120, 40));
        QVERIFY(page.show());
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const std::optional<CommonSettings::ColorScheme> before = appearance.preference();
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        QQuickItem* fill = findItem(page.root(), QStringLiteral("backButtonBackground"));
        const auto shown = [fill] { return fill->property("color").value<QColor>().name(QColor::HexArgb); };
        for (const CommonSettings::ColorScheme scheme :
             {CommonSettings::ColorScheme::light, CommonSettings::ColorScheme::dark}) {
            appearance.setPreference(scheme);
            QCOMPARE(shown(), tokens.fillTertiary().name(QColor::HexArgb));
        }
        // The pointer over it, as the program's own event (QTest's moves want a QApplication).
        const QPointF centre = page.root()->mapToScene(page.root()->boundingRect().center());
        QMouseEvent move(QEvent::MouseMove, centre, centre, page.window().mapToGlobal(centre), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&page.window(), &move);
        QTRY_COMPARE(shown(), tokens.fillSecondary().name(QColor::HexArgb));
        appearance.setPreference(before);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // A key and a switch take a change of appearance at once (fading their colours showed the other
    // scheme's fill and label for a moment, and screenshots caught it), and still fade a press or a switch.
    void aChangeOfAppearanceShowsAtOnce_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The animated progress, held by the first item of the path.
        QTest::addColumn<QString>("progress");
        const QString corner = QStringLiteral("Components/KeyboardCornerView.qml");
        const QString key = QStringLiteral("key:rightCtrl");
        const QString label = QStringLiteral("key:rightCtrl/keyLabel");
        const QString toggle = QStringLiteral("Components/OnboardingSwitch.qml");
        QTest::addRow("a key's fill lights when the trigger is held")
            << corner << "isFnKeyPressed" << key << "color"
            << "fillTertiary"
            << "brandPrimary"
            << "lit";
        QTest::addRow("a key's border lights with it") << corner << "isFnKeyPressed" << key << "border.color"
                                                       << "separatorColor"
                                                       << "brandPrimary"
                                                       << "lit";
        QTest::addRow("a key's label turns white") << corner << "isFnKeyPressed" << label << "color"
                                                   << "textSecondary"
                                                   << "white"
                                                   << "lit";
        QTest::addRow("a switch's track takes the accent when on") << toggle << "on"
                                                                   << "switchTrack"
                                                                   << "color"
                                                                   << "fillPrimary"
                                                                   << "brandPrimary"
                                                                   << "travel";
    }
    void aChangeOfAppearanceShowsAtOnce() {
        QFETCH(QString, file);
        QFETCH(QString, state);
        QFETCH(QString, item);
        QFETCH(QString, colour);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, progress);
        TestSupport::PageHarness page = component(file, {{state, false}}, QSize(300, 260));
        QVERIFY(page.show());
        QQuickItem* found = page.root();
        for (const QString& name : item.split(QLatin1Char('/')))
            found = findItem(found, name);
        QVERIFY(found);
        const QObject* progressHolder = findItem(page.root(), item.section(QLatin1Char('/'), 0, 0));
        const QStringList path = colour.split(QLatin1Char('.'));
        const auto shown = [&] {
            const QObject* holder =
                path.size() > 1 ? found->property(qPrintable(path[0])).value<QObject*>() : found;
            return holder->property(qPrintable(path.last())).value<QColor>().name(QColor::HexArgb);
        };
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const auto token = [&](const QString& name) {
            const QVariant value = tokens.property(qPrintable(name));
            return (value.isValid() ? value.value<QColor>() : QColor(name)).name(QColor::HexArgb);
        };
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const std::optional<CommonSettings::ColorScheme> preference = appearance.preference();
        for (const CommonSettings::ColorScheme scheme :
             {CommonSettings::ColorScheme::light, CommonSettings::ColorScheme::dark}) {
            appearance.setPreference(scheme);
            QCOMPARE(shown(), token(before));
        }
        QVERIFY(page.root()->setProperty(qPrintable(state), true));
        // The switch fades: the first look holds until the animation runs.
        QCOMPARE(shown(), token(before));
        // The fade's end, not a colour that rounds to it.
        QTRY_COMPARE(progressHolder->property(qPrintable(progress)).toReal(), 1.0);
        QCOMPARE(shown(), token(after));
        appearance.setPreference(CommonSettings::ColorScheme::light);
        QCOMPARE(shown(), token(after));
        appearance.setPreference(preference);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The split screen gives the left column 0.6 and the right 0.4 of the width, at every width.
    void splitWidths() {
        TestSupport::PageHarness page =
            component(QStringLiteral("Components/SplitPanelLayout.qml"), {}, QSize(1000, 600));
        QVERIFY(page.show());
        QCOMPARE(page.find(QStringLiteral("leftColumn"))->width(), 600.0);
        QCOMPARE(page.find(QStringLiteral("rightColumn"))->width(), 400.0);
        QCOMPARE(page.find(QStringLiteral("rightColumn"))->x(), 600.0);
        page.window().resize(1200, 600);
        QTRY_COMPARE(page.find(QStringLiteral("leftColumn"))->width(), 720.0);
        QCOMPARE(page.find(QStringLiteral("rightColumn"))->width(), 480.0);
        QCOMPARE(page.find(QStringLiteral("leftColumn"))->height(), 600.0);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // A step's right column in the tinted style: the accent colour at 4 % over the panel surface, in
    // either scheme.
    void theTintedPanel_data() { TestSupport::SchemePreference::addSchemeRows(); }
    void theTintedPanel() {
        QFETCH(bool, dark);
        const TestSupport::SchemePreference scheme(dark);
        TestSupport::PageHarness page =
            component(QStringLiteral("Components/PanelBackground.qml"), {}, QSize(400, 300));
        QVERIFY(page.show());
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const QColor surface = tokens.surfacePanel();
        const QColor accent = tokens.brandPrimary();
        const QColor drawn = page.grab().pixelColor(200, 150);
        const auto over = [](double below, double above) { return 255 * (below * 0.96 + above * 0.04); };
        QVERIFY2(qAbs(drawn.red() - over(surface.redF(), accent.redF())) <= 1.01 &&
                     qAbs(drawn.green() - over(surface.greenF(), accent.greenF())) <= 1.01 &&
                     qAbs(drawn.blue() - over(surface.blueF(), accent.blueF())) <= 1.01,
                 qPrintable(drawn.name()));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The keyboard corner is a PC keyboard's lower right: fifteen keys of the given widths on a card of
    // 304.5 by 242, the rows ending at one right edge, Right Ctrl the last key of the bottom row, right of
    // the space bar and Alt. The trigger key and the right Shift light as asked, Alt never; the caps read as
    // a PC keyboard's, with no other platform's symbols.
    void theKeyboardCorner_data() {
        QTest::addColumn<bool>("fn");
        QTest::addColumn<bool>("shift");
        QTest::addRow("nothing held") << false << false;
        QTest::addRow("the trigger held") << true << false;
        QTest::addRow("the trigger and Shift held") << true << true;
    }
    void theKeyboardCorner() {
        QFETCH(bool, fn);
        QFETCH(bool, shift);
        TestSupport::PageHarness page = component(
            QStringLiteral("Components/KeyboardCornerView.qml"),
            {{QStringLiteral("isFnKeyPressed"), fn}, {QStringLiteral("isShiftPressed"), shift}}, {});
        QVERIFY(page.show());
        QCOMPARE(page.root()->implicitWidth(), 304.5);
        QCOMPARE(page.root()->implicitHeight(), 242.0);
        struct Key {
            QString name;
            QString label;
            qreal width;
        };
        const QList<Key> keys{{"p", "P", 44},
                              {"bracketLeft", "[", 44},
                              {"bracketRight", "]", 44},
                              {"backslash", "\\", 69},
                              {"l", "L", 44},
                              {"semicolon", ";", 44},
                              {"apostrophe", "'", 44},
                              {"enter", "Enter", 81.5},
                              {"comma", ",", 44},
                              {"period", ".", 44},
                              {"slash", "/", 44},
                              {"rightShift", "Shift", 106.5},
                              {"space", "", 131.5},
                              {"rightAlt", "Alt", 56.5},
                              {"rightCtrl", "Ctrl", 56.5}};
        for (const Key& expected : keys) {
            QQuickItem* key = findItem(page.root(), QStringLiteral("key:") + expected.name);
            QVERIFY2(key, qPrintable(expected.name));
            QCOMPARE(key->width(), expected.width);
            QCOMPARE(key->height(), 44.0);
            QCOMPARE(findItem(key, QStringLiteral("keyLabel"))->property("text").toString(), expected.label);
            const bool lit = (expected.name == "rightCtrl" && fn) || (expected.name == "rightShift" && shift);
            QCOMPARE(key->property("isPressed").toBool(), lit);
        }
        const auto left = [&](const char* name) {
            return findItem(page.root(), QStringLiteral("key:") + name)->mapToScene({0, 0});
        };
        const auto rightEdge = [&](const char* name) {
            QQuickItem* key = findItem(page.root(), QStringLiteral("key:") + name);
            return key->mapToScene({key->width(), 0}).x();
        };
        // Right Ctrl stands right of the space bar and Alt, on the space bar's row.
        QVERIFY(left("rightAlt").x() > left("space").x());
        QVERIFY(left("rightCtrl").x() > left("rightAlt").x());
        QCOMPARE(left("rightCtrl").y(), left("space").y());
        QVERIFY(left("rightCtrl").y() > left("rightShift").y());
        for (const char* name : {"backslash", "enter", "rightShift"})
            QCOMPARE(rightEdge(name), rightEdge("rightCtrl"));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The ready step names the first voice-input trigger as stored when it appeared ("Right Ctrl" for the
    // default and for none), lists the tips with the fourth third, and its last two program names follow
    // a Chinese interface language.
    void theReadyStep_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lastTwo");
        const QStringList chinese{"onboarding.ready.app.wechat", "onboarding.ready.app.feishu"};
        const QStringList other{"onboarding.ready.app.whatsapp", "onboarding.ready.app.telegram"};
        QTest::addRow("the default, English") << "default"
                                              << "en"
                                              << "Right Ctrl" << other;
        QTest::addRow("an empty list, Simplified Chinese") << "empty"
                                                           << "zh-Hans"
                                                           << "Right Ctrl" << chinese;
        QTest::addRow("Control and Alt, Chinese") << "ctrlOption"
                                                  << "zh"
                                                  << "Ctrl + Alt" << chinese;
        QTest::addRow("Traditional Chinese") << "default"
                                             << "zh-Hant"
                                             << "Right Ctrl" << chinese;
        QTest::addRow("Japanese") << "default"
                                  << "ja"
                                  << "Right Ctrl" << other;
        QTest::addRow("an empty language") << "default"
                                           << ""
                                           << "Right Ctrl" << other;
        QTest::addRow("upper-case ZH is not Chinese") << "default"
                                                      << "ZH"
                                                      << "Right Ctrl" << other;
        QTest::addRow("no language stored") << "default"
                                            << "-"
                                            << "Right Ctrl" << other;
    }
    void theReadyStep() {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        const QString suite = QStringLiteral("ready-") + QUuid::createUuid().toString(QUuid::Id128);
        const auto shared = CommonSettings::UserDefaults::suite(suite);
        if (stored != QLatin1String("default")) {
            ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
            configuration.primaryModifiers = stored == QLatin1String("empty")
                                                 ? QList<KeyboardShortcut>{}
                                                 : QList<KeyboardShortcut>{KeyboardShortcut::ctrlOption()};
            configuration.save(suite);
        }
        if (language != QLatin1String("-"))
            shared->set(language, OrvoKeyboard::AppConfig::selectedLanguageKey);
        ReadyStepModel ready({suite, shared});
        QTEST(ready.voiceInputShortcutName(), "name");
        QVERIFY(ready.description().contains(ready.voiceInputShortcutName()));
        QCOMPARE(ready.tips().size(), 4);
        QCOMPARE(ReadyStepModel::tipKeys, (QStringList{"onboarding.ready.tip1", "onboarding.ready.tip2",
                                                       "onboarding.ready.tip4", "onboarding.ready.tip3"}));
        const QStringList keys = ready.appKeys();
        QCOMPARE(keys.size(), 14);
        QCOMPARE(keys.first(), QStringLiteral("onboarding.ready.app.notes"));
        QCOMPARE(keys.at(11), QStringLiteral("onboarding.ready.app.notion"));
        QTEST(keys.mid(12), "lastTwo");
        QList<int> delays;
        for (int index = 0; index < 14; ++index)
            delays.append(300 + 60 * index);
        QCOMPARE(ready.revealDelays(), delays);
        ShortcutConfiguration::removeSaved(suite);
    }

    // The welcome's bars stay between half and full height and opacity, the row 56 high, the bars of equal
    // height out of step.
    void theWelcomeBars() {
        OnboardingPages pages;
        QVERIFY(pages.show(0));
        QQuickItem* row = pages.find(QStringLiteral("welcomeBars"));
        QVERIFY(row);
        const QList<qreal> bases{24, 40, 56, 40, 24};
        QSignalSpy frames(&pages.page->window(), &QQuickWindow::frameSwapped);
        for (int frame = 0; frame < 5; ++frame) {
            QVERIFY(frames.wait());
            QCOMPARE(row->height(), 56.0);
            for (int bar = 0; bar < 5; ++bar) {
                QQuickItem* item = pages.find(QStringLiteral("welcomeBar%1").arg(bar));
                QVERIFY(item->height() >= bases.at(bar) / 2 - 1e-9 && item->height() <= bases.at(bar) + 1e-9);
                QVERIFY(item->opacity() >= 0.5 - 1e-9 && item->opacity() <= 1.0 + 1e-9);
                QCOMPARE(item->width(), 8.0);
            }
            QVERIFY(pages.find(QStringLiteral("welcomeBar0"))->property("level") !=
                    pages.find(QStringLiteral("welcomeBar4"))->property("level"));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_OnboardingComponents>(argc, argv);
}
#include "tst_OnboardingComponents.moc"
