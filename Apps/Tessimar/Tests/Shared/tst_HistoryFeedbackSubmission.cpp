#include "PersonalDataHarness.h"
#include "StoreTestSupport.h"

#include <CommonAuth/FeedbackError.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Graphemes.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Models/HistoryFeedbackExtraData.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryFeedbackSubmission.h>
#include <Shared/Services/HistoryFeedbackSubmissionError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/SignedInAccount.h>
#include <TestSupport/StandInObjectStorage.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace OrvoKeyboard;
using TestSupport::StandInBackEnd;
using TestSupport::StandInObjectStorage;
using TestSupport::StandInReply;
using Code = HistoryFeedbackSubmissionError::Code;

namespace {

const QString feedbackRoute = QStringLiteral("feedback/");
const QString presignRoute = QStringLiteral("temp-oss/presigned");
const QStringList transcriptKeys{"text", "raw_text", "refined_text", "display_text"};

QJsonObject storedFeedback() {
    return {{"id", "f1"},          {"user_id", "u1"},  {"title", "t"},      {"content", "c"},
            {"category", "other"}, {"status", "open"}, {"created_at", "x"}, {"updated_at", "y"}};
}

// What a submission ended with: "ok", the submission error's case, "forbidden", "cancelled" or the
// error's type.
QString outcomeOf(QCoro::Task<> task) {
    try {
        TestSupport::await(std::move(task), std::chrono::seconds(30));
        return QStringLiteral("ok");
    } catch (const HistoryFeedbackSubmissionError& error) {
        switch (error.code()) {
        case Code::audioUnavailable:
            return QStringLiteral("audioUnavailable");
        case Code::audioUnreadable:
            return QStringLiteral("audioUnreadable");
        case Code::invalidAttachment:
            return QStringLiteral("invalidAttachment");
        case Code::sessionChanged:
            return QStringLiteral("sessionChanged");
        }
    } catch (const CommonAuth::FeedbackError& error) {
        return error.shouldFallbackToEmail() ? QStringLiteral("forbidden") : error.technicalDescription();
    } catch (const CommonKit::CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& error) {
        return CommonKit::Error::typeName(typeid(error));
    }
    return {};
}

} // namespace

// Feedback about a history record against the stand-in feedback and object-storage services and a real
// keyring: who may send it, what it carries, the recording's limits, and the credential checks around the
// upload and the request.
class tst_HistoryFeedbackSubmission : public QObject {
    Q_OBJECT

    std::unique_ptr<PersonalDataHarness> harness;
    std::unique_ptr<PersonalDataHarness::Device> device;
    std::unique_ptr<StandInBackEnd> storageBackEnd;
    std::unique_ptr<StandInObjectStorage> storage;
    std::unique_ptr<CommonSettings::UserDefaults> regionDefaults;
    std::unique_ptr<CommonAuth::RegionDetectionClient> region;
    QString recordingsFolder;
    std::unique_ptr<TessimarCore::RecordingHistoryManager> recordings;

    HistoryFeedbackSubmission::Services services(const QString& variant = QStringLiteral("production")) {
        HistoryFeedbackSubmission::Services services;
        services.authClient = device->authClient.get();
        services.regionClient = region.get();
        services.session = &harness->network;
        services.recordings = recordings.get();
        services.variant = variant;
        services.appVersion = QStringLiteral("2.3.4");
        return services;
    }
    QUuid signIn(const QString& userId) {
        return TestSupport::saveSignedInAccount(*device->authClient->tokenStorage(), userId);
    }
    // A successful record of `userId` with a recording of `bytes` bytes named `file` (none: no recording).
    TranscriptionRecord record(const std::optional<QString>& userId = QStringLiteral("user-1"),
                               const std::optional<QString>& file = std::nullopt, qint64 bytes = 1000) {
        TranscriptionRecord made(QUuid::createUuid(), QStringLiteral("raw words"),
                                 QStringLiteral("Refined words."), QStringLiteral("Direct"),
                                 QStringLiteral("en"), 4.0, QStringLiteral("dictation"), std::nullopt);
        made.createdAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC);
        made.setEncryptedText(QStringLiteral("raw words"));
        made.metaUserId = userId;
        if (file) {
            StoreTestSupport::writeFile(recordingsFolder + QLatin1Char('/') + *file, QByteArray(bytes, 'o'));
            made.audioFilename = FieldEncryptor::encrypt(*file);
        }
        return made;
    }
    QCoro::Task<> submit(const TranscriptionRecord& made, bool includeTranscript = true,
                         bool includeAudio = false, const QString& variant = QStringLiteral("production"),
                         const QString& content = QStringLiteral("  The second word was wrong.  "),
                         CommonKit::CancellationToken cancel = {}) {
        return HistoryFeedbackSubmission::submit(made, content, includeTranscript, includeAudio,
                                                 QStringLiteral("Debian GNU/Linux 12 (bookworm)"), cancel,
                                                 services(variant));
    }
    int sent() const { return harness->backEnd.requestCount(feedbackRoute); }
    QJsonObject lastSent() const { return harness->backEnd.requests(feedbackRoute).last().jsonBody(); }
    int uploads() const { return int(storage->uploads().size()); }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        StoreTestSupport::useTestIdentity(QStringLiteral("feedbacksubmission"));
        harness = std::make_unique<PersonalDataHarness>();
        harness->backEnd.setHandler("GET", "region", [](const auto&) {
            return StandInReply::json(200, QJsonObject{{"country_code", "US"}});
        });
        harness->backEnd.setHandler("POST", feedbackRoute,
                                    [](const auto&) { return StandInReply::json(201, storedFeedback()); });
        regionDefaults = std::make_unique<CommonSettings::UserDefaults>(
            StoreTestSupport::freshFolder(QStringLiteral("feedback-region")) +
            QStringLiteral("/region.conf"));
        region = std::make_unique<CommonAuth::RegionDetectionClient>(harness->network, *regionDefaults);
        region->setCustomBaseURLProvider([this] { return std::optional(harness->backEnd.baseUrl()); });
    }
    void init() {
        device = std::make_unique<PersonalDataHarness::Device>(*harness, QStringLiteral("feedback"));
        storageBackEnd = std::make_unique<StandInBackEnd>();
        storage = std::make_unique<StandInObjectStorage>(*storageBackEnd);
        storage->servePresign(harness->backEnd, presignRoute);
        recordingsFolder = StoreTestSupport::freshFolder(QStringLiteral("feedback-recordings"));
        recordings = std::make_unique<TessimarCore::RecordingHistoryManager>(
            QStringList{recordingsFolder}, TessimarCore::RecordingFileWriter::Operations::live(),
            TessimarCore::RecordingHistoryManager::Migration{}, std::nullopt);
        harness->backEnd.clearRequests();
        region->reportSuccess();
    }
    void cleanup() {
        recordings.reset();
        storage.reset();
        storageBackEnd.reset();
        device.reset();
    }

    // Who may send: a signed-in account, for its own records and records of nobody in particular.
    void theAccountDecides_data() {
        QTest::addColumn<QString>("signedIn"); // empty: nobody
        QTest::addColumn<QVariant>("recordUser");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("no account is refused as the service refuses anonymous users")
            << "" << QVariant("user-1") << "forbidden" << false;
        QTest::newRow("another user's record") << "user-2" << QVariant("user-1") << "sessionChanged" << false;
        QTest::newRow("the user's own record") << "user-1" << QVariant("user-1") << "ok" << true;
        QTest::newRow("a record of nobody in particular") << "user-2" << QVariant() << "ok" << true;
        QTest::newRow("a record with an empty user") << "user-2" << QVariant("") << "ok" << true;
    }
    void theAccountDecides() {
        QFETCH(QString, signedIn);
        QFETCH(QVariant, recordUser);
        QFETCH(bool, delivered);
        if (!signedIn.isEmpty())
            signIn(signedIn);
        const TranscriptionRecord made =
            record(recordUser.isValid() ? std::optional(recordUser.toString()) : std::nullopt,
                   QStringLiteral("2026-03-04_05-06-07_ABCDEF12.ogg"));
        QTEST(outcomeOf(submit(made, true, true)), "outcome");
        QCOMPARE(sent(), delivered ? 1 : 0);
        QCOMPARE(uploads(), delivered ? 1 : 0);
    }

    // What the request carries: the text as typed with its first 80 characters as title, the record's
    // extra data by the build's policy, the transcript keys only when asked, the version and device.
    void theRequestCarries_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("includeTranscript");
        QTest::addColumn<QString>("content");
        const QString long200 =
            QString(QStringLiteral("\U0001F44D\U0001F3FD")).repeated(10) + QString(190, u'x');
        QTest::newRow("production data with the transcript") << "production" << true << long200;
        QTest::newRow("developer data in the alpha build") << "alpha" << true << QStringLiteral(" short ");
        QTest::newRow("a closed transcript row sends no transcript keys") << "production" << false << "fine";
        QTest::newRow("developer data without the transcript") << "alpha" << false << "fine";
    }
    void theRequestCarries() {
        QFETCH(QString, variant);
        QFETCH(bool, includeTranscript);
        QFETCH(QString, content);
        signIn(QStringLiteral("user-1"));
        const TranscriptionRecord made = record();
        QCOMPARE(outcomeOf(submit(made, includeTranscript, false, variant, content)), QStringLiteral("ok"));
        QCOMPARE(sent(), 1);
        const QJsonObject body = lastSent();
        QCOMPARE(body.value("content").toString(), content);
        QCOMPARE(body.value("title").toString(), CommonKit::leadingGraphemes(content, 80));
        QVERIFY(CommonKit::graphemeCount(body.value("title").toString()) <= 80);
        QCOMPARE(body.value("category").toString(), QStringLiteral("other"));
        QCOMPARE(body.value("app_version").toString(), QStringLiteral("2.3.4"));
        QCOMPARE(body.value("device_info").toString(), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QVERIFY(!body.contains("attachments"));
        const QJsonObject extra = body.value("extra_data").toObject();
        const QMap<QString, QString> expected =
            historyFeedbackExtraData(made,
                                     variant == QStringLiteral("alpha") ? FeedbackMetadataPolicy::developer
                                                                        : FeedbackMetadataPolicy::production,
                                     includeTranscript);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(extra.value(it.key()).toString(), it.value());
        for (const QString& key : transcriptKeys)
            QCOMPARE(extra.contains(key), includeTranscript && expected.contains(key));
        QCOMPARE(uploads(), 0);
    }

    // The recording as it is read: its limits and its content type by extension.
    void theRecordingIsRead_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("filename");
        QTest::newRow("exactly 20 MiB is attached") << "a.ogg" << qint64(20'971'520) << "ok"
                                                    << "audio/ogg"
                                                    << "recording.ogg";
        QTest::newRow("one byte more is refused") << "b.ogg" << qint64(20'971'521) << "audioUnavailable"
                                                  << ""
                                                  << "";
        QTest::newRow("an empty file is refused") << "c.ogg" << qint64(0) << "audioUnavailable"
                                                  << ""
                                                  << "";
        QTest::newRow("capitals in the extension") << "D.OGG" << qint64(10) << "ok"
                                                   << "audio/ogg"
                                                   << "recording.ogg";
        QTest::newRow("opus") << "e.opus" << qint64(10) << "ok"
                              << "audio/ogg"
                              << "recording.opus";
        QTest::newRow("wav") << "f.wav" << qint64(10) << "ok"
                             << "audio/wav"
                             << "recording.wav";
        QTest::newRow("m4a") << "g.m4a" << qint64(10) << "ok"
                             << "audio/mp4"
                             << "recording.m4a";
        QTest::newRow("mp3") << "h.mp3" << qint64(10) << "ok"
                             << "audio/mpeg"
                             << "recording.mp3";
        QTest::newRow("caf") << "i.caf" << qint64(10) << "ok"
                             << "audio/x-caf"
                             << "recording.caf";
        QTest::newRow("an unknown type is refused") << "j.flac" << qint64(10) << "audioUnavailable"
                                                    << ""
                                                    << "";
    }
    void theRecordingIsRead() {
        QFETCH(QString, file);
        QFETCH(qint64, bytes);
        QFETCH(QString, mimeType);
        QFETCH(QString, filename);
        const QString path = recordingsFolder + QLatin1Char('/') + file;
        StoreTestSupport::writeFile(path, QByteArray(bytes, 'o'));
        QString outcome = QStringLiteral("ok");
        try {
            const auto audio = TestSupport::await(HistoryFeedbackSubmission::loadAudio(path));
            QCOMPARE(audio.data.size(), bytes);
            QCOMPARE(audio.mimeType, mimeType);
            QCOMPARE(audio.filename, filename);
        } catch (const HistoryFeedbackSubmissionError& error) {
            outcome = error.code() == Code::audioUnavailable ? QStringLiteral("audioUnavailable") : QString();
        }
        QTEST(outcome, "outcome");
    }

    // A recording too large is refused before anything is sent; a capitalised type is attached as the
    // service expects it.
    void theAttachment() {
        signIn(QStringLiteral("user-1"));
        QCOMPARE(outcomeOf(submit(record(QStringLiteral("user-1"), QStringLiteral("big.ogg"), 20'971'521),
                                  true, true)),
                 QStringLiteral("audioUnavailable"));
        QCOMPARE(sent(), 0);
        QCOMPARE(uploads(), 0);

        QCOMPARE(
            outcomeOf(submit(record(QStringLiteral("user-1"), QStringLiteral("LOUD.OGG"), 1234), true, true)),
            QStringLiteral("ok"));
        QCOMPARE(uploads(), 1);
        QCOMPARE(storage->uploads().first().header("content-type"), QByteArray("audio/ogg"));
        const QJsonArray attachments = lastSent().value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject attachment = attachments.first().toObject();
        QCOMPARE(attachment.value("source").toString(), QStringLiteral("presigned_oss"));
        QCOMPARE(attachment.value("object_key").toString(), QStringLiteral("uploads/1.ogg"));
        QCOMPARE(attachment.value("original_filename").toString(), QStringLiteral("recording.ogg"));
        QCOMPARE(attachment.value("content_type").toString(), QStringLiteral("audio/ogg"));
        QCOMPARE(attachment.value("file_size").toInteger(), 1234);
        QVERIFY(attachment.value("download_url").toString().contains(QStringLiteral("/oss/object/1")));
    }

    // A record without a usable recording cannot send one; the answer of audioURL for each kind of name.
    void aRecordingThatCannotBeAttached_data() {
        QTest::addColumn<QVariant>("name"); // invalid: none stored
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("attachable");
        QTest::newRow("no recording") << QVariant() << false << false;
        QTest::newRow("an empty name") << QVariant("") << false << false;
        QTest::newRow("a single dot") << QVariant(".") << false << false;
        QTest::newRow("two dots") << QVariant("..") << false << false;
        QTest::newRow("a name with a folder") << QVariant("../x.ogg") << false << false;
        QTest::newRow("a name with a backslash") << QVariant("a\\b.ogg") << false << false;
        QTest::newRow("a file in neither folder") << QVariant("gone.ogg") << false << false;
        QTest::newRow("a kept recording") << QVariant("kept.ogg") << true << true;
    }
    void aRecordingThatCannotBeAttached() {
        QFETCH(QVariant, name);
        QFETCH(bool, fileExists);
        QFETCH(bool, attachable);
        TranscriptionRecord made = record();
        if (name.isValid())
            made.audioFilename = FieldEncryptor::encrypt(name.toString());
        if (fileExists)
            StoreTestSupport::writeFile(recordingsFolder + QLatin1Char('/') + name.toString(), "ogg");
        QCOMPARE(HistoryFeedbackSubmission::audioURL(made, *recordings).has_value(), attachable);
        signIn(QStringLiteral("user-1"));
        QCOMPARE(outcomeOf(submit(made, true, true)),
                 attachable ? QStringLiteral("ok") : QStringLiteral("audioUnavailable"));
        QCOMPARE(sent(), attachable ? 1 : 0);
    }

    // The credential changes while the recording uploads: nothing more is sent.
    void aCredentialSwappedDuringTheUploadSendsNothing() {
        signIn(QStringLiteral("user-1"));
        storageBackEnd->enqueue("PUT", StandInObjectStorage::uploadRoute, StandInReply::hold());
        auto task = submit(record(QStringLiteral("user-1"), QStringLiteral("held.ogg")), true, true);
        QVERIFY(storageBackEnd->waitForRequests(StandInObjectStorage::uploadRoute, 1));
        signIn(QStringLiteral("user-2"));
        storageBackEnd->releaseHeld();
        QCOMPARE(outcomeOf(std::move(task)), QStringLiteral("sessionChanged"));
        QCOMPARE(sent(), 0);
    }

    // Once the service has the request, the submission has succeeded, whatever the credential does then:
    // reporting a failure would only invite the user to send it twice.
    void aCredentialChangedAfterTheRequestLeftStillSucceeds() {
        signIn(QStringLiteral("user-1"));
        harness->backEnd.enqueue("POST", feedbackRoute, StandInReply::hold());
        auto task = submit(record());
        QVERIFY(harness->backEnd.waitForRequests(feedbackRoute, 1));
        signIn(QStringLiteral("user-2"));
        harness->backEnd.releaseHeld(feedbackRoute);
        QCOMPARE(outcomeOf(std::move(task)), QStringLiteral("ok"));
        QCOMPARE(sent(), 1);
    }

    void aCancelledSubmissionSendsNothing() {
        signIn(QStringLiteral("user-1"));
        storageBackEnd->enqueue("PUT", StandInObjectStorage::uploadRoute, StandInReply::hold());
        CommonKit::CancellationSource cancel;
        auto task = submit(record(QStringLiteral("user-1"), QStringLiteral("cancelled.ogg")), true, true,
                           QStringLiteral("production"), QStringLiteral("words"), cancel.token());
        QVERIFY(storageBackEnd->waitForRequests(StandInObjectStorage::uploadRoute, 1));
        cancel.cancel();
        storageBackEnd->releaseHeld();
        QCOMPARE(outcomeOf(std::move(task)), QStringLiteral("cancelled"));
        QCOMPARE(sent(), 0);
    }
};

ORVO_TEST_MAIN(tst_HistoryFeedbackSubmission)
#include "tst_HistoryFeedbackSubmission.moc"
