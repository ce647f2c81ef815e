#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoWebSearchToggle.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using Mode = OrvoEchoWebSearchMode;
using Toggle = OrvoEchoWebSearchToggle;

namespace {

std::shared_ptr<CommonSettings::UserDefaults> suiteWith(const std::optional<QString>& mode) {
    static int counter = 0;
    auto suite = CommonSettings::UserDefaults::suite(QStringLiteral("web-search-%1").arg(++counter));
    if (mode)
        suite->set(*mode, QLatin1String(Toggle::modeKey));
    suite->set(true, QLatin1String(Toggle::fieldEnabledKey));
    return suite;
}

} // namespace

class tst_OrvoEchoWebSearchToggle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedModes_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<Mode>("mode");
        QTest::addRow("nothing stored") << std::optional<QString>() << Mode::automatic;
        QTest::addRow("none") << std::optional<QString>(QStringLiteral("none")) << Mode::disabled;
        QTest::addRow("required") << std::optional<QString>(QStringLiteral("required")) << Mode::required;
        QTest::addRow("another letter case")
            << std::optional<QString>(QStringLiteral("Required")) << Mode::automatic;
        QTest::addRow("another text")
            << std::optional<QString>(QStringLiteral("sometimes")) << Mode::automatic;
    }

    // This build asks for automatic whatever is stored, and says the field is off even when it is stored on.
    void storedModes() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(Mode, mode);
        const auto suite = suiteWith(stored);
        QCOMPARE(Toggle::storedMode(suite), mode);
        QCOMPARE(Toggle::resolvedMode(suite), std::optional(Mode::automatic));
        QVERIFY(!Toggle::isFieldEnabled(suite));
    }

    void resolution_data() {
        QTest::addColumn<bool>("fieldEnabled");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<std::optional<Mode>>("resolved");
        QTest::addRow("switch on, required, no alpha build")
            << true << Mode::required << false << std::optional(Mode::automatic);
        QTest::addRow("switch off, required, no alpha build")
            << false << Mode::required << false << std::optional(Mode::automatic);
        QTest::addRow("switch off, required, an alpha build")
            << false << Mode::required << true << std::optional<Mode>();
        QTest::addRow("switch on, disabled, an alpha build")
            << true << Mode::disabled << true << std::optional(Mode::disabled);
    }

    void resolution() {
        QFETCH(bool, fieldEnabled);
        QFETCH(Mode, mode);
        QFETCH(bool, alpha);
        QFETCH(std::optional<Mode>, resolved);
        QCOMPARE(Toggle::mode(fieldEnabled, mode, alpha), resolved);
    }

    // Without a suite given, the one the option settings were pointed at.
    void theSharedSuiteIsTheOptionSettings() {
        const auto suite = suiteWith(QStringLiteral("none"));
        const auto before = ASRProviderOption::sharedUserDefaults();
        ASRProviderOption::setSharedUserDefaults(suite);
        QCOMPARE(Toggle::sharedUserDefaults(), suite);
        QCOMPARE(Toggle::storedMode(), Mode::disabled);
        QCOMPARE(Toggle::resolvedMode(), std::optional(Mode::automatic));
        ASRProviderOption::setSharedUserDefaults(before);
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoWebSearchToggle)
#include "tst_OrvoEchoWebSearchToggle.moc"
