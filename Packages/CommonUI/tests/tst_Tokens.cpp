#include <CommonSettings/AppearanceState.h>
#include <CommonUI/AdaptiveGlass.h>
#include <CommonUI/Tokens.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

using CommonSettings::AppearanceState;
using CommonSettings::ColorScheme;
using CommonUI::AdaptiveGlass;
using CommonUI::Material;
using CommonUI::Tokens;

namespace {

QColor read(const Tokens& tokens, const char* name) {
    return tokens.property(name).value<QColor>();
}

bool near(const QColor& actual, double red, double green, double blue, double alpha = 1.0) {
    const double tolerance = 1.0 / 4096;
    return std::abs(actual.redF() - red) < tolerance && std::abs(actual.greenF() - green) < tolerance &&
           std::abs(actual.blueF() - blue) < tolerance && std::abs(actual.alphaF() - alpha) < tolerance;
}

} // namespace

// The colour tokens as QML reads them, in both schemes.
class tst_Tokens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void panelSurfacesKeepTheirComponents_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QList<double>>("components");
        QTest::addRow("the panel, light") << "surfacePanel" << false << QList<double>{0.961, 0.969, 0.980};
        QTest::addRow("the panel, dark") << "surfacePanel" << true << QList<double>{0.165, 0.165, 0.173};
        QTest::addRow("the warm panel, light")
            << "surfacePanelWarm" << false << QList<double>{0.980, 0.976, 0.969};
        QTest::addRow("the warm panel, dark")
            << "surfacePanelWarm" << true << QList<double>{0.173, 0.165, 0.157};
        QTest::addRow("the light panel, light")
            << "surfacePanelLight" << false << QList<double>{0.973, 0.973, 0.980};
        QTest::addRow("the light panel, dark")
            << "surfacePanelLight" << true << QList<double>{0.157, 0.157, 0.165};
    }
    void panelSurfacesKeepTheirComponents() {
        QFETCH(QString, token);
        QFETCH(bool, dark);
        QFETCH(QList<double>, components);
        AppearanceState appearance;
        appearance.setPreference(dark ? ColorScheme::dark : ColorScheme::light);
        const Tokens tokens(appearance);
        const QColor colour = read(tokens, token.toLatin1().constData());
        QVERIFY2(near(colour, components[0], components[1], components[2]), qPrintable(colour.name()));
    }

    // Tokens that name the same colour, and those that take one at an opacity.
    void sameColoursUnderOtherNames_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("sameAs");
        QTest::addColumn<double>("opacity");
        QTest::addRow("the secondary background is the card's") << "backgroundSecondary"
                                                                << "cardBackground" << 1.0;
        QTest::addRow("the grouped background is the window's") << "groupedBackground"
                                                                << "backgroundPrimary" << 1.0;
        QTest::addRow("a grouped cell is a card") << "groupedCellBackground"
                                                  << "cardBackground" << 1.0;
        QTest::addRow("the adaptive background is the window's") << "adaptiveBackground"
                                                                 << "backgroundPrimary" << 1.0;
        QTest::addRow("separator is separatorColor") << "separator"
                                                     << "separatorColor" << 1.0;
        QTest::addRow("the opaque separator is separatorColor") << "opaqueSeparator"
                                                                << "separatorColor" << 1.0;
        QTest::addRow("the secondary fill is the primary at 0.8") << "fillSecondary"
                                                                  << "fillPrimary" << 0.8;
        QTest::addRow("the tertiary fill is the primary at 0.6") << "fillTertiary"
                                                                 << "fillPrimary" << 0.6;
        QTest::addRow("the secondary brand is the info blue at 0.8") << "brandSecondary"
                                                                     << "statusInfo" << 0.8;
    }
    void sameColoursUnderOtherNames() {
        QFETCH(QString, token);
        QFETCH(QString, sameAs);
        QFETCH(double, opacity);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            AppearanceState appearance;
            appearance.setPreference(scheme);
            const Tokens tokens(appearance);
            const QColor colour = read(tokens, token.toLatin1().constData());
            const QColor original = read(tokens, sameAs.toLatin1().constData());
            QVERIFY(near(colour, original.redF(), original.greenF(), original.blueF(),
                         original.alphaF() * opacity));
        }
    }

    // Text, backgrounds and separators come from the palette the program applies; the standard hues are
    // fixed pairs, brighter on dark.
    void coloursFollowTheScheme_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        const auto palette = [](ColorScheme scheme, QPalette::ColorRole role, double opacity = 1.0) {
            QColor colour = CommonSettings::ThemeModes::palette(scheme).color(role);
            colour.setAlphaF(static_cast<float>(opacity));
            return colour;
        };
        QTest::addRow("primary text") << "textPrimary" << palette(ColorScheme::light, QPalette::WindowText)
                                      << palette(ColorScheme::dark, QPalette::WindowText);
        QTest::addRow("tertiary text")
            << "textTertiary" << palette(ColorScheme::light, QPalette::WindowText, 0.26)
            << palette(ColorScheme::dark, QPalette::WindowText, 0.26);
        QTest::addRow("the window") << "backgroundPrimary" << palette(ColorScheme::light, QPalette::Window)
                                    << palette(ColorScheme::dark, QPalette::Window);
        QTest::addRow("a card") << "cardBackground" << palette(ColorScheme::light, QPalette::Base)
                                << palette(ColorScheme::dark, QPalette::Base);
        QTest::addRow("the separator")
            << "separatorColor" << palette(ColorScheme::light, QPalette::WindowText, 0.1)
            << palette(ColorScheme::dark, QPalette::WindowText, 0.1);
        QTest::addRow("the brand") << "brandPrimary" << palette(ColorScheme::light, QPalette::Highlight)
                                   << palette(ColorScheme::dark, QPalette::Highlight);
        QTest::addRow("success green") << "statusSuccess" << QColor(52, 199, 89) << QColor(48, 209, 88);
        QTest::addRow("error red") << "statusError" << QColor(255, 59, 48) << QColor(255, 69, 58);
        QTest::addRow("warning orange") << "statusWarning" << QColor(255, 149, 0) << QColor(255, 159, 10);
        QTest::addRow("info blue") << "statusInfo" << QColor(0, 122, 255) << QColor(10, 132, 255);
    }
    void coloursFollowTheScheme() {
        QFETCH(QString, token);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        AppearanceState appearance;
        appearance.setPreference(ColorScheme::light);
        const Tokens tokens(appearance);
        QCOMPARE(read(tokens, token.toLatin1().constData()).rgba(), light.rgba());
        appearance.setPreference(ColorScheme::dark);
        QCOMPARE(read(tokens, token.toLatin1().constData()).rgba(), dark.rgba());
    }

    // A change of scheme notifies once, whatever caused it; a setting that keeps the scheme stays quiet.
    void aSchemeChangeNotifiesOnce() {
        AppearanceState appearance;
        const Tokens tokens(appearance);
        QSignalSpy changed(&tokens, &Tokens::changed);
        QVERIFY(!tokens.isDark());
        appearance.setDesktopScheme(ColorScheme::dark);
        QCOMPARE(changed.count(), 1);
        QVERIFY(tokens.property("dark").toBool());
        appearance.setPreference(ColorScheme::dark);
        QCOMPARE(changed.count(), 1);
        appearance.setDesktopScheme(ColorScheme::light);
        QCOMPARE(changed.count(), 1);
        appearance.setPreference(std::nullopt);
        QCOMPARE(changed.count(), 2);
        QVERIFY(near(read(tokens, "surfacePanel"), 0.961, 0.969, 0.980));
    }

    // Materials are the window's colour, more opaque the thicker they are.
    void thickerMaterialsAreMoreOpaque() {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            AppearanceState appearance;
            appearance.setPreference(scheme);
            const Tokens tokens(appearance);
            const QVariantList fills = tokens.property("materials").toList();
            QCOMPARE(fills.size(), 5);
            double previous = 0;
            for (const Material::Kind kind :
                 {Material::UltraThin, Material::Thin, Material::Regular, Material::Thick}) {
                const QColor fill = fills[kind].value<QColor>();
                QCOMPARE(fill.rgb(), tokens.backgroundPrimary().rgb());
                QVERIFY(fill.alphaF() > previous);
                QVERIFY(fill.alphaF() < 1);
                previous = fill.alphaF();
            }
        }
    }

    // A mix is what one colour cross-faded over the other shows: a clear end lends only its opacity, never
    // its (black) channels, and the progress stops at both ends.
    void mixCrossFades_data() {
        QTest::addColumn<QColor>("from");
        QTest::addColumn<QColor>("to");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QList<double>>("expected");
        const QColor black = QColor::fromRgbF(0, 0, 0);
        const QColor white = QColor::fromRgbF(1, 1, 1);
        const QColor blue = QColor::fromRgbF(0, 0.4, 1, 0.18);
        QTest::addRow("halfway from black to white is grey")
            << black << white << 0.5 << QList<double>{0.5, 0.5, 0.5, 1};
        QTest::addRow("from clear, the colour at part of its opacity")
            << QColor(Qt::transparent) << blue << 0.5 << QList<double>{0, 0.4, 1, 0.09};
        QTest::addRow("to clear, the colour fading out")
            << blue << QColor(Qt::transparent) << 0.25 << QList<double>{0, 0.4, 1, 0.135};
        QTest::addRow("clear to clear stays clear")
            << QColor(Qt::transparent) << QColor(Qt::transparent) << 0.5 << QList<double>{0, 0, 0, 0};
        QTest::addRow("an opaque and a faint colour weigh by their opacity")
            << black << QColor::fromRgbF(1, 1, 1, 0.5) << 0.5
            << QList<double>{1.0 / 3, 1.0 / 3, 1.0 / 3, 0.75};
        QTest::addRow("no progress is the first colour")
            << black << white << 0.0 << QList<double>{0, 0, 0, 1};
        QTest::addRow("past the end is the second colour")
            << black << white << 1.5 << QList<double>{1, 1, 1, 1};
        QTest::addRow("before the start is the first colour")
            << black << white << -1.0 << QList<double>{0, 0, 0, 1};
    }
    void mixCrossFades() {
        QFETCH(QColor, from);
        QFETCH(QColor, to);
        QFETCH(double, progress);
        QFETCH(QList<double>, expected);
        AppearanceState appearance;
        const Tokens tokens(appearance);
        const QColor mixed = tokens.mix(from, to, progress);
        QVERIFY2(near(mixed, expected[0], expected[1], expected[2], expected[3]),
                 qPrintable(mixed.name(QColor::HexArgb)));
    }

    void glassFallsBackToAMaterial_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("material");
        QTest::addRow("glass: ultra-thin") << int(AdaptiveGlass::Glass) << int(Material::UltraThin);
        QTest::addRow("clear glass: thin") << int(AdaptiveGlass::ClearGlass) << int(Material::Thin);
        QTest::addRow("tinted glass: thick, whatever the tint")
            << int(AdaptiveGlass::TintedGlass) << int(Material::Thick);
        QTest::addRow("interactive glass: ultra-thin")
            << int(AdaptiveGlass::InteractiveGlass) << int(Material::UltraThin);
        QTest::addRow("glass in a shape: ultra-thin")
            << int(AdaptiveGlass::GlassInShape) << int(Material::UltraThin);
        QTest::addRow("clear glass in a shape: thin")
            << int(AdaptiveGlass::ClearGlassInShape) << int(Material::Thin);
        QTest::addRow("glass in a container: ultra-thin")
            << int(AdaptiveGlass::GlassInContainerInShape) << int(Material::UltraThin);
        QTest::addRow("interactive glass in a shape: ultra-thin")
            << int(AdaptiveGlass::InteractiveGlassInShape) << int(Material::UltraThin);
        QTest::addRow("interactive glass in a container: ultra-thin")
            << int(AdaptiveGlass::InteractiveGlassInContainerInShape) << int(Material::UltraThin);
    }
    void glassFallsBackToAMaterial() {
        QFETCH(int, operation);
        QFETCH(int, material);
        const AdaptiveGlass glass;
        QCOMPARE(glass.materialOf(operation), material);
    }
};

ORVO_TEST_MAIN(tst_Tokens)
#include "tst_Tokens.moc"
