#include "Settings/SettingsFixture.h"

#include <TessimarCore/Models/DictationPunctuationMode.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Views/Settings/TranscriptionSettings.h>

using namespace OrvoKeyboard;
using TessimarCore::LanguageVariantPreferenceGroup;
using TessimarCore::LanguageVariantPreferences;

namespace {

const QString punctuationKey = TessimarCore::DictationPunctuationMode::userDefaultsKey;

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

// The transcription and language-variant cards over a real App Group suite: the punctuation switches'
// truth table, the translation targets offered, and the variant rows (what they store, the default a
// stale choice falls back to, their titles and dividers). Nothing of it reaches the helper as a notice.
class tst_TranscriptionSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> fixture;

    std::unique_ptr<SettingsViewModel>
    page(std::optional<QList<LanguageVariantPreferenceGroup>> groups = {}) {
        SettingsViewModel::Collaborators made = fixture->collaborators();
        made.languageVariantGroups = std::move(groups);
        return std::make_unique<SettingsViewModel>(std::move(made));
    }
    static std::optional<QString> stored(const QString& key) {
        AppConfig::sharedDefaults()->synchronize();
        return AppConfig::sharedDefaults()->string(key);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        fixture = std::make_unique<SettingsFixture>(QStringLiteral("transcriptionsettings"));
        QVERIFY(fixture->channels.isRegistered());
    }
    void init() { fixture->reset(); }
    void cleanupTestCase() { fixture.reset(); }

    void thePunctuationSwitches_data() {
        QTest::addColumn<std::optional<QString>>("storedMode");
        QTest::addColumn<bool>("spacesShown");
        QTest::addColumn<bool>("trimShown");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("storedAfter");
        QTest::addRow("none stored: both off; spaces on stores spaces")
            << std::optional<QString>() << false << false << "spaces on"
            << "spaces";
        QTest::addRow("smart: both off; trim on stores the trim")
            << std::optional<QString>("smart") << false << false << "trim on"
            << "noSentenceFinalPunctuation";
        QTest::addRow("spaces: trim on replaces it")
            << std::optional<QString>("spaces") << true << false << "trim on"
            << "noSentenceFinalPunctuation";
        QTest::addRow("spaces: spaces off stores smart")
            << std::optional<QString>("spaces") << true << false << "spaces off"
            << "smart";
        QTest::addRow("trim: trim off stores smart")
            << std::optional<QString>("noSentenceFinalPunctuation") << false << true << "trim off"
            << "smart";
        QTest::addRow("trim: spaces on replaces it")
            << std::optional<QString>("noSentenceFinalPunctuation") << false << true << "spaces on"
            << "spaces";
        QTest::addRow("another text: both off")
            << std::optional<QString>("Spaces") << false << false << "trim off"
            << "smart";
    }
    void thePunctuationSwitches() {
        QFETCH(std::optional<QString>, storedMode);
        QFETCH(bool, spacesShown);
        QFETCH(bool, trimShown);
        QFETCH(QString, action);
        QFETCH(QString, storedAfter);
        if (storedMode)
            AppConfig::sharedDefaults()->set(*storedMode, punctuationKey);
        const auto model = page();
        TranscriptionSettings& transcription = *model->transcription();
        QCOMPARE(transcription.replacePunctuationWithSpaces(), spacesShown);
        QCOMPARE(transcription.trimSentenceFinalPunctuation(), trimShown);
        const bool on = action.endsWith(QLatin1String(" on"));
        if (action.startsWith(QLatin1String("spaces")))
            transcription.setReplacePunctuationWithSpaces(on);
        else
            transcription.setTrimSentenceFinalPunctuation(on);
        QCOMPARE(stored(punctuationKey), std::optional(storedAfter));
        QCOMPARE(transcription.replacePunctuationWithSpaces(), storedAfter == QLatin1String("spaces"));
        QCOMPARE(transcription.trimSentenceFinalPunctuation(),
                 storedAfter == QLatin1String("noSentenceFinalPunctuation"));
    }

    void theTranslationPickerOffersEveryTargetButAuto() {
        const QVariantList options = TranscriptionSettings::translationOptions();
        QCOMPARE(options.size(), 17);
        QStringList ids;
        for (const QVariant& option : options)
            ids.append(option.toMap().value(QStringLiteral("id")).toString());
        QVERIFY(!ids.contains(QStringLiteral("Auto")));
        QCOMPARE(ids.first(), QStringLiteral("Chinese"));
        QCOMPARE(ids.last(), QStringLiteral("Arabic"));
        QCOMPARE(options[9].toMap().value(QStringLiteral("displayName")).toString(),
                 QStringLiteral("Deutsch"));

        const auto model = page();
        QCOMPARE(model->transcription()->targetTranslationLanguage(),
                 TessimarCore::TranslationLanguage::smartDefault().id);
        QCOMPARE(stored(AppConfig::targetTranslationLanguageKey), std::nullopt);
        model->transcription()->setTargetTranslationLanguage(QStringLiteral("Japanese"));
        QCOMPARE(stored(AppConfig::targetTranslationLanguageKey),
                 std::optional<QString>(QStringLiteral("Japanese")));
    }

    void mediaPauseIsStored() {
        const auto model = page();
        QVERIFY(!model->transcription()->autoPauseBackgroundMedia());
        model->transcription()->setAutoPauseBackgroundMedia(true);
        AppConfig::sharedDefaults()->synchronize();
        QVERIFY(AppConfig::sharedDefaults()->boolValue(TranscriptionSettings::autoPauseBackgroundMediaKey));
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("queryPermissionStatus")});
    }

    void aVariantIsStoredUnderItsGroupsKey() {
        const auto model = page();
        model->transcription()->selectLanguageVariant(QStringLiteral("en"), QStringLiteral("en-GB"));
        QCOMPARE(stored(QStringLiteral("OrvoKeyboard.LanguageVariantPreference.en")),
                 std::optional<QString>(QStringLiteral("en-GB")));
        QCOMPARE(model->transcription()->languageVariantSelection(LanguageVariantPreferences::english()),
                 QStringLiteral("en-GB"));
        // Not a variant of the group: nothing happens.
        model->transcription()->selectLanguageVariant(QStringLiteral("en"), QStringLiteral("zh-Hant-TW"));
        QCOMPARE(stored(QStringLiteral("OrvoKeyboard.LanguageVariantPreference.en")),
                 std::optional<QString>(QStringLiteral("en-GB")));
    }

    void aStaleVariantShowsTheDefaultAndStoresIt() {
        AppConfig::sharedDefaults()->set(QStringLiteral("zh-Latn"),
                                         QStringLiteral("OrvoKeyboard.LanguageVariantPreference.zh"));
        const QString expected = LanguageVariantPreferences::defaultVariantID(
            LanguageVariantPreferences::chinese(), TessimarCore::LocaleParts::current(),
            TessimarCore::PreferredLanguagesResolver::resolved());
        const auto model = page();
        QCOMPARE(model->transcription()->languageVariantSelectionMap().value(QStringLiteral("zh")).toString(),
                 expected);
        QCOMPARE(stored(QStringLiteral("OrvoKeyboard.LanguageVariantPreference.zh")),
                 std::optional(expected));
    }

    void theVariantRows() {
        const LanguageVariantPreferenceGroup third{
            QStringLiteral("pt"),
            QStringLiteral("Português"),
            {{QStringLiteral("pt-BR"), QStringLiteral("Brasil"), QStringLiteral("settings.ptBR")},
             {QStringLiteral("pt-PT"), QStringLiteral("Portugal"), QStringLiteral("settings.ptPT")}}};
        const auto model =
            page(QList{LanguageVariantPreferences::chinese(), LanguageVariantPreferences::english(), third});
        const QVariantList rows = model->transcription()->languageVariantRows();
        QCOMPARE(rows.size(), 3);
        const auto field = [&](int index, const char* name) {
            return rows[index].toMap().value(QLatin1String(name));
        };
        QCOMPARE(field(0, "title").toString(), localized("settings.languageVariant.chinese.title"));
        QCOMPARE(field(0, "subtitle").toString(), localized("settings.languageVariant.chinese.subtitle"));
        QCOMPARE(field(1, "title").toString(), localized("settings.languageVariant.english.title"));
        QCOMPARE(field(2, "title").toString(), QStringLiteral("Português"));
        QCOMPARE(field(2, "subtitle").toString(), localized("settings.languageVariant.subtitle"));
        QCOMPARE(model->transcription()->languageVariantSelectionMap().value(QStringLiteral("pt")).toString(),
                 QStringLiteral("pt-BR"));
        QCOMPARE((QList<bool>{field(0, "showsDivider").toBool(), field(1, "showsDivider").toBool(),
                              field(2, "showsDivider").toBool()}),
                 (QList<bool>{true, true, false}));
        QCOMPARE(field(1, "options").toList().size(), 2);
    }
};

ORVO_TEST_MAIN(tst_TranscriptionSettings)
#include "tst_TranscriptionSettings.moc"
