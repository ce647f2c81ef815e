#include <Shared/Models/DictationContext.h>
#include <Shared/Models/HistoryRecordingMode.h>
#include <Shared/Support/JsonFields.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;

Q_DECLARE_METATYPE(OrvoKeyboard::AppType)

class tst_DictationContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appTypeDetection_data() {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<AppType>("expected");
        QTest::newRow("empty") << QString() << AppType::other;
        QTest::newRow("mixed case vscode") << QStringLiteral("com.microsoft.VSCode") << AppType::ide;
        QTest::newRow("first group wins") << QStringLiteral("org.xcode.chrome") << AppType::ide;
        QTest::newRow("capital terminal") << QStringLiteral("org.gnome.Terminal") << AppType::terminal;
        QTest::newRow("arc inside a word") << QStringLiteral("org.archive.tool") << AppType::browser;
        QTest::newRow("chat before terminal") << QStringLiteral("com.teams.terminal") << AppType::chat;
        QTest::newRow("nothing matches") << QStringLiteral("org.libreoffice.Writer") << AppType::other;
        // Linux desktop entries and window classes.
        QTest::newRow("konsole") << QStringLiteral("org.kde.konsole") << AppType::terminal;
        QTest::newRow("xterm class") << QStringLiteral("XTerm") << AppType::terminal;
        QTest::newRow("terminator") << QStringLiteral("terminator") << AppType::terminal;
        QTest::newRow("wezterm") << QStringLiteral("org.wezfurlong.wezterm") << AppType::terminal;
        QTest::newRow("chromium") << QStringLiteral("chromium-browser") << AppType::browser;
        QTest::newRow("epiphany") << QStringLiteral("org.gnome.Epiphany") << AppType::browser;
        QTest::newRow("vscodium") << QStringLiteral("com.vscodium.codium") << AppType::ide;
        QTest::newRow("vs code desktop entry") << QStringLiteral("code-oss") << AppType::ide;
        QTest::newRow("kate") << QStringLiteral("org.kde.kate") << AppType::ide;
        QTest::newRow("signal") << QStringLiteral("signal-desktop") << AppType::chat;
        QTest::newRow("element") << QStringLiteral("im.riot.Riot") << AppType::chat;
        QTest::newRow("skateboard is no editor")
            << QStringLiteral("org.example.skateboard") << AppType::other;
        QTest::newRow("a word holding zed is no editor")
            << QStringLiteral("org.example.authorized") << AppType::other;
    }
    void appTypeDetection() {
        QFETCH(QString, bundleId);
        QFETCH(AppType, expected);
        QCOMPARE(AppTypes::detect(bundleId), expected);
    }

    void effectiveSelectedText_data() {
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<qint64>>("rangeLength");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto text = [](const char16_t* value) {
            return std::optional<QString>(QString::fromUtf16(value));
        };
        QTest::newRow("collapsed cursor")
            << text(u"abc") << std::optional<qint64>(0) << std::optional<QString>();
        QTest::newRow("no range length") << text(u"abc") << std::optional<qint64>() << text(u"abc");
        QTest::newRow("white space only")
            << text(u" \n\t ") << std::optional<qint64>(4) << std::optional<QString>();
        QTest::newRow("object replacement only")
            << text(u"\uFFFC") << std::optional<qint64>(1) << std::optional<QString>();
        QTest::newRow("letter with spaces kept") << text(u" a ") << std::optional<qint64>() << text(u" a ");
        QTest::newRow("punctuation counts") << text(u"!") << std::optional<qint64>() << text(u"!");
        QTest::newRow("emoji counts")
            << text(u"\U0001F600") << std::optional<qint64>() << text(u"\U0001F600");
        QTest::newRow("nothing selected")
            << std::optional<QString>() << std::optional<qint64>(3) << std::optional<QString>();
    }
    void effectiveSelectedText() {
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<qint64>, rangeLength);
        QFETCH(std::optional<QString>, expected);
        InputContext input;
        input.selectedText = selected;
        input.selectedRangeLength = rangeLength;
        QCOMPARE(input.effectiveSelectedText(), expected);
    }

    // A text carries content when one scalar is a letter, number, punctuation or symbol, attachment
    // placeholders aside.
    void meaningfulText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("meaningful");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces, tabs and line breaks") << QStringLiteral(" \t\n\r\u2028 ") << false;
        QTest::newRow("attachments only") << QString::fromUtf16(u"\uFFFC\uFFFC") << false;
        QTest::newRow("attachments and a letter") << QString::fromUtf16(u"\uFFFC\uFFFCa") << true;
        QTest::newRow("a combining accent alone") << QString::fromUtf16(u"\u0301") << false;
        QTest::newRow("the euro sign alone") << QString::fromUtf16(u"\u20AC") << true;
        QTest::newRow("a zero-width joiner alone") << QString::fromUtf16(u"\u200D") << false;
        QTest::newRow("a byte-order mark alone") << QString::fromUtf16(u"\uFEFF") << false;
        QTest::newRow("an emoji beyond the basic plane") << QString::fromUtf16(u" \U0001F600") << true;
        QTest::newRow("a lone surrogate") << QString(QChar(0xD83D)) << false;
        QTest::newRow("a digit") << QStringLiteral("  7") << true;
    }
    void meaningfulText() {
        QFETCH(QString, text);
        QFETCH(bool, meaningful);
        QCOMPARE(InputContext::containsMeaningfulText(text), meaningful);
    }

    void requiredFieldsOnlyRoundTrip() {
        const DictationContext context{.bundleId = QStringLiteral("org.kde.kate"),
                                       .appName = QStringLiteral("Kate"),
                                       .appType = AppType::other};
        const QJsonObject json = context.toJson();
        QCOMPARE(json.keys(), (QStringList{QStringLiteral("appName"), QStringLiteral("appType"),
                                           QStringLiteral("bundleId")}));
        QCOMPARE(DictationContext::fromJson(json), context);
    }

    void fullContextRoundTrip() {
        DictationContext context{.bundleId = QStringLiteral("org.mozilla.firefox"),
                                 .appName = QStringLiteral("Firefox"),
                                 .appType = AppType::browser};
        context.windowTitle = QStringLiteral("Inbox");
        context.browserContext = BrowserContext{QStringLiteral("example.org"),
                                                QStringLiteral("https://example.org/"), std::nullopt};
        InputContext input;
        input.isEditable = true;
        input.selectedRangeLength = 3;
        input.textBeforeCursor = QStringLiteral("Hello ");
        input.supportsMarkdown = false;
        context.inputContext = input;
        context.visibleScreenText = QStringLiteral("screen");
        QCOMPARE(DictationContext::fromJson(JsonFields::parseObject(JsonFields::serialize(context.toJson()))),
                 context);
    }

    void invalidContextsFailWhole_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("unknown app type")
            << QByteArray(R"({"bundleId":"a","appName":"b","appType":"editor"})");
        QTest::newRow("missing isEditable") << QByteArray(
            R"({"bundleId":"a","appName":"b","appType":"ide","inputContext":{"selectedText":"x"}})");
        QTest::newRow("missing domain") << QByteArray(
            R"({"bundleId":"a","appName":"b","appType":"ide","browserContext":{"pageUrl":"u"}})");
        QTest::newRow("missing app name") << QByteArray(R"({"bundleId":"a","appType":"ide"})");
        QTest::newRow("wrong nested type") << QByteArray(
            R"({"bundleId":"a","appName":"b","appType":"ide","inputContext":{"isEditable":"yes"}})");
    }
    void invalidContextsFailWhole() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 DictationContext::fromJson(JsonFields::parseObject(json)));
    }

    void recordingModeInference() {
        ProcessingMeta editMeta;
        editMeta.refineKind = QStringLiteral("edit");
        ProcessingMeta dictationMeta;
        dictationMeta.refineKind = QStringLiteral("dictation");
        DictationContext selection{.bundleId = QStringLiteral("a"), .appName = QStringLiteral("b")};
        InputContext input;
        input.selectedText = QStringLiteral("words");
        selection.inputContext = input;

        QCOMPARE(HistoryRecordingModes::infer(editMeta, std::nullopt), HistoryRecordingMode::edit);
        // The metadata decides even against a selection.
        QCOMPARE(HistoryRecordingModes::infer(dictationMeta, selection), HistoryRecordingMode::dictation);
        QCOMPARE(HistoryRecordingModes::infer(ProcessingMeta{}, selection), HistoryRecordingMode::edit);
        QCOMPARE(HistoryRecordingModes::infer(std::nullopt, std::nullopt), HistoryRecordingMode::dictation);
        selection.inputContext->selectedRangeLength = 0;
        QCOMPARE(HistoryRecordingModes::infer(std::nullopt, selection), HistoryRecordingMode::dictation);
    }
};

ORVO_TEST_MAIN(tst_DictationContext)
#include "tst_DictationContext.moc"
