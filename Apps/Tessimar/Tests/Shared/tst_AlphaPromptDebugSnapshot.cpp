#include <Shared/Models/AlphaHistoryDebugArtifact.h>
#include <Shared/Models/AlphaPromptDebugSnapshot.h>
#include <Shared/Support/JsonFields.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;

namespace {

DictationContext context(const QString& appName = QStringLiteral("Editor")) {
    return DictationContext{.bundleId = QStringLiteral("org.example.editor"), .appName = appName};
}

} // namespace

class tst_AlphaPromptDebugSnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void visibleScreenTextIsFullWindowButNotTextContext() {
        DictationContext value = context();
        value.visibleScreenText = QStringLiteral("everything on screen");
        InputContext input;
        input.textBeforeCursor = QStringLiteral("before");
        input.surroundingBefore = QStringLiteral("around");
        value.inputContext = input;
        const auto snapshot = AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(value, std::nullopt);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->contextLevelDisplayName, QStringLiteral("L4 (Full Window)"));
        QCOMPARE(snapshot->textContext, QStringLiteral("around\nbefore"));
        QCOMPARE(snapshot->referenceTextCount, 0);
    }

    void noInputFieldIsMetadataOnly() {
        const auto snapshot = AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(context(), std::nullopt);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->contextLevelDisplayName, QStringLiteral("L1 (Metadata)"));
        QCOMPARE(snapshot->metadataLine, QStringLiteral("Editor"));
        QVERIFY(!snapshot->textContext);
    }

    void collapsedSelectionIsMetadata() {
        DictationContext value = context();
        InputContext input;
        input.selectedText = QStringLiteral("selected");
        input.selectedRangeLength = 0;
        value.inputContext = input;
        QCOMPARE(AlphaPromptDebugSnapshot::inferredLegacyContextLevel(value),
                 AppConfig::ContextLevel::metadata);
    }

    void levelsFromTheInputField_data() {
        QTest::addColumn<QString>("surrounding");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("surrounding") << "s"
                                     << "b"
                                     << ""
                                     << "L3 (Surrounding)"
                                     << "s\nb";
        QTest::newRow("cursor") << ""
                                << "b"
                                << "sel"
                                << "L2 (Cursor)"
                                << "b\nsel";
        QTest::newRow("selection only") << ""
                                        << ""
                                        << "sel"
                                        << "L2 (Cursor)"
                                        << "sel";
    }
    void levelsFromTheInputField() {
        QFETCH(QString, surrounding);
        QFETCH(QString, before);
        QFETCH(QString, selected);
        QFETCH(QString, label);
        QFETCH(QString, text);
        DictationContext value = context();
        InputContext input;
        if (!surrounding.isEmpty())
            input.surroundingBefore = surrounding;
        if (!before.isEmpty())
            input.textBeforeCursor = before;
        if (!selected.isEmpty())
            input.selectedText = selected;
        value.inputContext = input;
        const auto snapshot = AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(value, std::nullopt);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->contextLevelDisplayName, label);
        QCOMPARE(snapshot->textContext, text);
    }

    void metadataLine_data() {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("app and title")
            << "Mail" << std::optional<QString>("Inbox") << std::optional<QString>("Mail - Inbox");
        QTest::newRow("empty title adds nothing")
            << "Mail" << std::optional<QString>("") << std::optional<QString>("Mail");
        QTest::newRow("no app name, no line")
            << "" << std::optional<QString>("Inbox") << std::optional<QString>();
    }
    void metadataLine() {
        QFETCH(QString, appName);
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, expected);
        DictationContext value = context(appName);
        value.windowTitle = title;
        QCOMPARE(AlphaPromptDebugSnapshot::legacyMetadataLine(value), expected);
    }

    void metadataLineWithBrowserDomain() {
        DictationContext value = context(QStringLiteral("Browser"));
        value.browserContext = BrowserContext{QStringLiteral("example.org"), std::nullopt, std::nullopt};
        QCOMPARE(AlphaPromptDebugSnapshot::legacyMetadataLine(value),
                 QStringLiteral("Browser - example.org"));
    }

    void nothingToKeepGivesNoSnapshot_data() {
        QTest::addColumn<std::optional<qint64>>("dictionaryCount");
        QTest::newRow("no metadata count") << std::optional<qint64>();
        QTest::newRow("zero") << std::optional<qint64>(0);
        QTest::newRow("negative") << std::optional<qint64>(-2);
    }
    void nothingToKeepGivesNoSnapshot() {
        QFETCH(std::optional<qint64>, dictionaryCount);
        DictationContext value = context(QString());
        value.inputContext = InputContext{};
        ProcessingMeta meta;
        meta.dictionaryCount = dictionaryCount;
        QVERIFY(!AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(value, meta));
    }

    void dictionaryCountAloneMakesASnapshot() {
        ProcessingMeta meta;
        meta.dictionaryCount = 3;
        const auto snapshot = AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(context(QString()), meta);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->dictionaryCount, 3);
    }

    void artifactJsonForm() {
        const QUuid id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        const AlphaHistoryDebugArtifact artifact{
            .recordId = id,
            .createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC),
            .context = context(),
            .promptDebug = AlphaPromptDebugSnapshot{QStringLiteral("Off"), std::nullopt, std::nullopt, 0, 0},
        };
        const QJsonObject json = artifact.toJson();
        QCOMPARE(json.value(QStringLiteral("recordId")).toString(),
                 QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        QCOMPARE(json.value(QStringLiteral("createdAt")).toDouble(), 60.5);
        QVERIFY(
            !json.value(QStringLiteral("promptDebug")).toObject().contains(QStringLiteral("metadataLine")));
        QCOMPARE(AlphaHistoryDebugArtifact::fromJson(json), artifact);
    }

    void artifactWithMalformedIdFails() {
        const QByteArray json = R"({"recordId":"not-a-uuid","createdAt":1})";
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 AlphaHistoryDebugArtifact::fromJson(JsonFields::parseObject(json)));
    }
};

ORVO_TEST_MAIN(tst_AlphaPromptDebugSnapshot)
#include "tst_AlphaPromptDebugSnapshot.moc"
