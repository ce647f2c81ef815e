#include "StoreTestSupport.h"

#include <Shared/Models/HistoryRetryMutations.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;

namespace {

const QDateTime retryTime = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A failed dictation kept for retry, with its recording, application and context.
TranscriptionRecord failedTarget() {
    TranscriptionRecord target(QUuid::createUuid(), QStringLiteral("first try"), std::nullopt,
                               QStringLiteral("Direct"), QStringLiteral("en"), 7.5,
                               QStringLiteral("dictation"), std::nullopt);
    target.createdAt = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    target.setEncryptedText(QStringLiteral("first try"));
    target.status = QStringLiteral("error");
    target.errorReason = QStringLiteral("error.refineFailed");
    target.audioFilename = FieldEncryptor::encrypt(QStringLiteral("old.ogg"));
    target.audioFileSize = 1000;
    target.audioFileType = FieldEncryptor::encrypt(QStringLiteral("ogg"));
    target.appName = QStringLiteral("Old App");
    target.appBundleId = QStringLiteral("org.old");
    target.appType = QStringLiteral("ide");
    target.context = FieldEncryptor::encrypt(
        QStringLiteral(R"({"bundleId":"org.old","appName":"Old App","appType":"ide"})"));
    target.sessionDiagnostics = FieldEncryptor::encrypt(QStringLiteral(R"({"streamingChunkCount":3})"));
    return target;
}

// The record a retry produced, before it would be inserted.
TranscriptionRecord retryResult(OptionalText status) {
    TranscriptionRecord result(QUuid::createUuid(), QStringLiteral("second try works"),
                               status ? std::nullopt : OptionalText("Second try works."),
                               QStringLiteral("Chat"), QStringLiteral("fr"), std::nullopt,
                               QStringLiteral("dictation"), std::nullopt);
    result.setEncryptedText(QStringLiteral("second try works"));
    result.status = status;
    if (status)
        result.errorReason = QStringLiteral("error.networkTimeout");
    return result;
}

struct AudioFields {
    OptionalText filename;
    std::optional<qint64> size;
    OptionalText type;
    friend bool operator==(const AudioFields&, const AudioFields&) = default;
};

AudioFields audioOf(const TranscriptionRecord& record) {
    return {FieldEncryptor::decrypt(record.audioFilename), record.audioFileSize,
            FieldEncryptor::decrypt(record.audioFileType)};
}

} // namespace

Q_DECLARE_METATYPE(AudioFields)

class tst_HistoryRetryMutations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("retry")); }
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void successfulRetry_data() {
        QTest::addColumn<OptionalText>("resultFilename");
        QTest::addColumn<std::optional<double>>("resultDuration");
        QTest::addColumn<QStringList>("resultApp");
        QTest::addColumn<bool>("resultHasContext");
        QTest::addColumn<AudioFields>("audio");
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<QStringList>("app");
        QTest::addColumn<QString>("contextApp");
        const AudioFields oldAudio{QStringLiteral("old.ogg"), 1000, QStringLiteral("ogg")};
        const QStringList oldApp{"Old App", "org.old", "ide"};
        QTest::newRow("result without audio keeps the recording")
            << OptionalText() << std::optional<double>(3.0) << QStringList{"New", "org.new", "chat"} << true
            << oldAudio << std::optional<double>(3.0) << QStringList{"New", "org.new", "chat"} << "New App";
        QTest::newRow("result with audio replaces all three")
            << OptionalText("new.ogg") << std::optional<double>(3.0) << QStringList{"New", "org.new", "chat"}
            << true << AudioFields{QStringLiteral("new.ogg"), std::nullopt, std::nullopt}
            << std::optional<double>(3.0) << QStringList{"New", "org.new", "chat"} << "New App";
        QTest::newRow("duration 0 keeps the old one")
            << OptionalText() << std::optional<double>(0.0) << QStringList{"New", "org.new", "chat"} << true
            << oldAudio << std::optional<double>(7.5) << QStringList{"New", "org.new", "chat"} << "New App";
        QTest::newRow("no duration keeps the old one")
            << OptionalText() << std::optional<double>() << QStringList{"New", "org.new", "chat"} << true
            << oldAudio << std::optional<double>(7.5) << QStringList{"New", "org.new", "chat"} << "New App";
        QTest::newRow("0.4 s replaces it")
            << OptionalText() << std::optional<double>(0.4) << QStringList{"New", "org.new", "chat"} << true
            << oldAudio << std::optional<double>(0.4) << QStringList{"New", "org.new", "chat"} << "New App";
        QTest::newRow("blank application keeps the old three")
            << OptionalText() << std::optional<double>(3.0) << QStringList{" ", "", "\n"} << false << oldAudio
            << std::optional<double>(3.0) << oldApp << "Old App";
        QTest::newRow("only a bundle identifier takes the blanks too")
            << OptionalText() << std::optional<double>(3.0) << QStringList{"", "org.new", ""} << false
            << oldAudio << std::optional<double>(3.0) << QStringList{"", "org.new", ""} << "Old App";
    }
    void successfulRetry() {
        QFETCH(OptionalText, resultFilename);
        QFETCH(std::optional<double>, resultDuration);
        QFETCH(QStringList, resultApp);
        QFETCH(bool, resultHasContext);
        TranscriptionRecord target = failedTarget();
        const QUuid id = target.id;
        const QDateTime createdAt = target.createdAt;
        TranscriptionRecord result = retryResult(std::nullopt);
        if (resultFilename)
            result.audioFilename = FieldEncryptor::encrypt(resultFilename);
        result.duration = resultDuration;
        result.appName = resultApp[0];
        result.appBundleId = resultApp[1];
        result.appType = resultApp[2];
        if (resultHasContext)
            result.context = FieldEncryptor::encrypt(
                QStringLiteral(R"({"bundleId":"org.new","appName":"New App","appType":"chat"})"));

        QVERIFY(applyDirectRetrySuccessMutation(target, result, retryTime));
        QCOMPARE(target.id, id);
        QCOMPARE(target.createdAt, createdAt);
        QVERIFY(!target.status);
        QVERIFY(!target.errorReason);
        QCOMPARE(target.updatedAt, std::optional<QDateTime>(retryTime));
        QCOMPARE(target.decryptedText(), QStringLiteral("second try works"));
        QCOMPARE(target.refinedText, OptionalText("Second try works."));
        QCOMPARE(target.mode, QStringLiteral("Chat"));
        QCOMPARE(target.wordCount, 3);
        // Diagnostics follow the result, absent included.
        QVERIFY(!target.sessionDiagnostics);
        QTEST(audioOf(target), "audio");
        QTEST(target.duration, "duration");
        QTEST((QStringList{*target.appName, *target.appBundleId, *target.appType}), "app");
        const auto context = target.decodedContext();
        QVERIFY(context);
        QTEST(context->appName, "contextApp");
    }

    void failedRetry_data() {
        QTest::addColumn<OptionalText>("resultStatus");
        QTest::addColumn<OptionalText>("resultReason");
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<OptionalText>("reason");
        QTest::newRow("error") << OptionalText("error") << OptionalText("error.networkTimeout")
                               << OptionalText("error") << OptionalText("error.networkTimeout");
        QTest::newRow("cancelled stays cancelled")
            << OptionalText("cancelled") << OptionalText("error.processingCancelled")
            << OptionalText("cancelled") << OptionalText("error.processingCancelled");
        QTest::newRow("no status becomes an error")
            << OptionalText() << OptionalText() << OptionalText("error") << OptionalText();
    }
    void failedRetry() {
        QFETCH(OptionalText, resultStatus);
        QFETCH(OptionalText, resultReason);
        TranscriptionRecord target = failedTarget();
        TranscriptionRecord result = retryResult(QStringLiteral("error"));
        result.status = resultStatus;
        result.errorReason = resultReason;
        QVERIFY(applyDirectRetryFailureMutation(target, result, retryTime));
        QTEST(target.status, "status");
        QTEST(target.errorReason, "reason");
        QCOMPARE(target.updatedAt, std::optional<QDateTime>(retryTime));
        QCOMPARE(audioOf(target), (AudioFields{QStringLiteral("old.ogg"), 1000, QStringLiteral("ogg")}));
        QCOMPARE(target.duration, std::optional<double>(7.5));
    }

    void refusedTargetsStayUnchanged_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("edited text") << "editedText";
        QTest::newRow("edit detection status") << "editedTextStatus";
        QTest::newRow("reverted flag") << "editedHasRevertedAI";
        QTest::newRow("correction queued") << "correctionQueuedAt";
        QTest::newRow("filter reason") << "extractionFilterReason";
        QTest::newRow("successful record") << "success";
        QTest::newRow("edit record") << "edit";
        QTest::newRow("nothing to retry") << "empty";
    }
    void refusedTargetsStayUnchanged() {
        QFETCH(QString, change);
        TranscriptionRecord target = failedTarget();
        if (change == QLatin1String("editedText"))
            target.editedText = QStringLiteral("changed by hand");
        else if (change == QLatin1String("editedTextStatus"))
            target.editedTextStatus = QStringLiteral("REJECTED");
        else if (change == QLatin1String("editedHasRevertedAI"))
            target.editedHasRevertedAI = false;
        else if (change == QLatin1String("correctionQueuedAt"))
            target.correctionQueuedAt = retryTime;
        else if (change == QLatin1String("extractionFilterReason"))
            target.extractionFilterReason = QStringLiteral("short");
        else if (change == QLatin1String("success"))
            target.status.reset();
        else if (change == QLatin1String("edit"))
            target.recordingMode = QStringLiteral("edit");
        else if (change == QLatin1String("empty")) {
            target.setEncryptedText(QString());
            target.audioFilename.reset();
        }
        const TranscriptionRecord before = target;
        QVERIFY(!applyDirectRetrySuccessMutation(target, retryResult(std::nullopt), retryTime));
        QVERIFY(!applyDirectRetryFailureMutation(target, retryResult(QStringLiteral("error")), retryTime));
        QCOMPARE(target.text, before.text);
        QCOMPARE(target.refinedText, before.refinedText);
        QCOMPARE(target.status, before.status);
        QCOMPARE(target.updatedAt, before.updatedAt);
        QCOMPARE(target.mode, before.mode);
    }

    void plainCopyKeepsIdentityAndEditFields() {
        TranscriptionRecord target = failedTarget();
        target.editedText = QStringLiteral("user edit");
        target.correctionQueuedAt = retryTime;
        TranscriptionRecord source = retryResult(std::nullopt);
        source.actualInsertedText = QStringLiteral("inserted");
        source.backgroundRefinementAttemptID = QUuid::createUuid();
        source.metaUserId = QStringLiteral("user-1");
        source.updatedAt = retryTime.addSecs(-5);
        const QUuid id = target.id;
        applyHistoryRetryMutation(target, source);
        QCOMPARE(target.id, id);
        QCOMPARE(target.editedText, OptionalText("user edit"));
        QCOMPARE(target.correctionQueuedAt, std::optional<QDateTime>(retryTime));
        QCOMPARE(target.actualInsertedText, OptionalText("inserted"));
        QCOMPARE(target.backgroundRefinementAttemptID, source.backgroundRefinementAttemptID);
        QCOMPARE(target.metaUserId, OptionalText("user-1"));
        QCOMPARE(target.updatedAt, source.updatedAt);
        // Absent source values clear the target's: audio, application, context and diagnostics alike.
        QVERIFY(!target.audioFilename && !target.audioFileSize && !target.appName && !target.context);
        QVERIFY(!target.sessionDiagnostics);
        // Stored forms move as they are.
        QCOMPARE(target.text, source.text);
    }

    void encryptedText() {
        TranscriptionRecord record = retryResult(std::nullopt);
        record.setEncryptedText(QString());
        QCOMPARE(record.text, QString());
        record.setEncryptedText(QStringLiteral("sealed"));
        QVERIFY(record.text.startsWith(FieldEncryptor::prefix));
        QCOMPARE(record.decryptedText(), QStringLiteral("sealed"));
    }
};

ORVO_TEST_MAIN(tst_HistoryRetryMutations)
#include "tst_HistoryRetryMutations.moc"
