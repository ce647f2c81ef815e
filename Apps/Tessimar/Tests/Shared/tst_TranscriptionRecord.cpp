#include "StoreTestSupport.h"

#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <Shared/Support/JsonFields.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>

using namespace OrvoKeyboard;

namespace {

TranscriptionRecord record(const QString& text, std::optional<QString> refined) {
    return TranscriptionRecord(QUuid::createUuid(), text, std::move(refined), QStringLiteral("Direct"),
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

class tst_TranscriptionRecord : public QObject {
    Q_OBJECT

    QString m_artifacts;

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("record"));
        m_artifacts = StoreTestSupport::freshFolder(QStringLiteral("artifacts"));
        HistoryDebugArtifactStore::setOverrideBaseDirectory(m_artifacts);
    }
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void wordCountFollowsTheRefinedText() {
        QCOMPARE(record(QStringLiteral("two words"), QString()).wordCount, 0);
        QCOMPARE(record(QStringLiteral("two words"), std::nullopt).wordCount, 2);
        QCOMPARE(record(QStringLiteral("x"), QStringLiteral("three more words")).wordCount, 3);
    }

    void decryptedText() {
        TranscriptionRecord value = record(QStringLiteral("plain from an early version"), std::nullopt);
        QCOMPARE(value.decryptedText(), QStringLiteral("plain from an early version"));
        value.text = *FieldEncryptor::encrypt(QStringLiteral("sealed"));
        QCOMPARE(value.decryptedText(), QStringLiteral("sealed"));
        value.text = QStringLiteral("enc1:broken");
        QCOMPARE(value.decryptedText(), QString());
        value.text = QString();
        QCOMPARE(value.decryptedText(), QString());
    }

    void payloadsDecodeWhetherPlainOrEncrypted() {
        TranscriptionRecord value = record(QStringLiteral("t"), std::nullopt);
        QVERIFY(!value.decodedContext());
        value.sessionDiagnostics = QStringLiteral(R"({"streamingChunkCount":4})");
        QCOMPARE(value.decodedSessionDiagnostics()->streamingChunkCount, 4);
        value.sessionDiagnostics = FieldEncryptor::encrypt(QStringLiteral(R"({"streamingChunkCount":5})"));
        QCOMPARE(value.decodedSessionDiagnostics()->streamingChunkCount, 5);
        value.sessionDiagnostics = QStringLiteral(R"({"streamingChunkCount":)");
        QVERIFY(!value.decodedSessionDiagnostics());
        value.processingMeta = QString();
        QVERIFY(!value.decodedProcessingMeta());
        value.context =
            FieldEncryptor::encrypt(QStringLiteral(R"({"bundleId":"b","appName":"A","appType":"chat"})"));
        QCOMPARE(value.decodedContext()->appType, AppType::chat);
    }

    void alphaDebugSummary() {
        TranscriptionRecord value = record(QStringLiteral("t"), std::nullopt);
        ProcessingMeta meta;
        meta.refineKind = QStringLiteral("edit");
        meta.micDevice = QStringLiteral("USB microphone");
        value.setAlphaDebugSummary(meta);
        QVERIFY(value.alphaDebugSummary->startsWith(FieldEncryptor::prefix));
        const auto summary = value.decodedAlphaDebugSummary();
        QVERIFY(summary);
        QCOMPARE(summary->refineKind, QStringLiteral("edit"));
        QVERIFY(!summary->micDevice);
        ProcessingMeta nothingToKeep;
        nothingToKeep.ossUploadDuration = 1;
        value.setAlphaDebugSummary(nothingToKeep);
        QVERIFY(!value.alphaDebugSummary);
        value.setAlphaDebugSummary(meta);
        value.setAlphaDebugSummary(std::nullopt);
        QVERIFY(!value.alphaDebugSummary);
    }

    void targetTranslationLanguage_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::newRow("automatic") << std::optional<QString>("Auto") << std::optional<QString>();
        QTest::newRow("unknown") << std::optional<QString>("Klingon") << std::optional<QString>();
        QTest::newRow("known") << std::optional<QString>("Japanese") << std::optional<QString>("Japanese");
        QTest::newRow("legacy alias")
            << std::optional<QString>("Cantonese") << std::optional<QString>("CantoneseTraditional");
    }
    void targetTranslationLanguage() {
        QFETCH(std::optional<QString>, value);
        QTEST(TranscriptionRecord::normalizedTargetTranslationLanguage(value), "stored");
    }

    void artifactFileIsEncryptedAndReplaced() {
        const QUuid id = QUuid::fromString(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        AlphaHistoryDebugArtifact artifact{id, QDateTime::currentDateTimeUtc(),
                                           DictationContext{.bundleId = QStringLiteral("b"),
                                                            .appName = QStringLiteral("App"),
                                                            .appType = AppType::ide},
                                           std::nullopt};
        QVERIFY(HistoryDebugArtifactStore::write(artifact));
        const QString file =
            m_artifacts +
            QStringLiteral("/DebugArtifacts/6ba7b810-9dad-11d1-80b4-00c04fd430c8.debug.json.enc");
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(StoreTestSupport::modeOf(file), 0600u);
        QCOMPARE(StoreTestSupport::modeOf(m_artifacts + QStringLiteral("/DebugArtifacts")), 0700u);
        const auto readBack = [&file] {
            QFile stored(file);
            stored.open(QIODevice::ReadOnly);
            const auto json = FieldEncryptor::decrypt(QString::fromUtf8(stored.readAll()));
            return AlphaHistoryDebugArtifact::fromJson(JsonFields::parseObject(json->toUtf8()));
        };
        QCOMPARE(readBack().context->appName, QStringLiteral("App"));
        artifact.context->appName = QStringLiteral("Second");
        QVERIFY(HistoryDebugArtifactStore::write(artifact));
        QCOMPARE(readBack().context->appName, QStringLiteral("Second"));

        artifact.context.reset();
        QVERIFY(HistoryDebugArtifactStore::write(artifact));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(HistoryDebugArtifactStore::remove(id));
    }

    void artifactWithoutStorageFails() {
        HistoryDebugArtifactStore::setOverrideBaseDirectory(QStringLiteral("/proc/no-such-place"));
        const AlphaHistoryDebugArtifact artifact{QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                 DictationContext{.bundleId = QStringLiteral("b"),
                                                                  .appName = QStringLiteral("A"),
                                                                  .appType = AppType::ide},
                                                 std::nullopt};
        QVERIFY(!HistoryDebugArtifactStore::write(artifact));
        HistoryDebugArtifactStore::setOverrideBaseDirectory(m_artifacts);
    }
};

ORVO_TEST_MAIN(tst_TranscriptionRecord)
#include "tst_TranscriptionRecord.moc"
