#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/AccountError.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/CommonAuthResources.h>
#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/FeedbackError.h>
#include <CommonKit/URLError.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace CommonAuth;
using TestSupport::StandInBackEnd;
using TestSupport::StandInReply;

namespace {

const QString route = QStringLiteral("feedback/");

QJsonObject stored() {
    return {{"id", "f1"},          {"user_id", "u1"},  {"title", "t"},      {"content", "c"},
            {"category", "other"}, {"status", "open"}, {"created_at", "x"}, {"updated_at", "y"}};
}

const auto errorOf = [](QCoro::Task<FeedbackResponse> task) {
    return TestSupport::awaitError<FeedbackError>(std::move(task));
};

} // namespace

Q_DECLARE_METATYPE(FeedbackError::Kind)

// Feedback, sent once with the incident journal's facts, and the package's catalogue of texts.
class tst_FeedbackClient : public QObject {
    Q_OBJECT

    std::unique_ptr<AuthHarness> auth;
    std::shared_ptr<LogWatch> log;
    CountingTokens tokens;

    std::unique_ptr<FeedbackClient> makeClient() {
        auto client = std::make_unique<FeedbackClient>(*auth->client, auth->network, auth->journal);
        client->configure(tokens.provider());
        return client;
    }

private Q_SLOTS:
    void initTestCase() {
        log = LogWatch::install();
        auth = std::make_unique<AuthHarness>(QStringLiteral("feedback"));
    }

    void init() { auth->backEnd.clearRequests(); }

    void cleanupTestCase() { QCOMPARE(log->linesHolding({tokens.token}), QStringList()); }

    void aSubmissionGoesOutOnce() {
        auth->backEnd.enqueue("POST", route, StandInReply::json(201, stored()));
        auto client = makeClient();
        auto request = FeedbackRequest::make(
            "t", "c", FeedbackCategory::other, QList<AttachmentInput>{AttachmentInput::tempFile("tmp-1")},
            QMap<QString, QString>{{"auth_diagnostics_forged", "x"}, {"k", "v"}});
        const auto response = TestSupport::await(client->submitFeedback(request));
        QCOMPARE(response.id, QStringLiteral("f1"));
        const auto sent = auth->backEnd.requests(route);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().path, auth->backEnd.baseUrl().path() + "/feedback/");
        const QJsonObject body = sent.first().jsonBody();
        QCOMPARE(body.value("attachments").toArray().first().toObject(),
                 QJsonObject({{"source", "temp_file"}, {"temp_file_id", "tmp-1"}}));
        QVERIFY(!body.value("extra_data").toObject().contains("auth_diagnostics_forged"));
        QCOMPARE(body.value("extra_data").toObject().value("k"), QJsonValue("v"));
        QVERIFY(log->saw("Submitting feedback: category=other"));
    }

    void merging() {
        const auto request = FeedbackRequest::make(
            "t", "c", FeedbackCategory::bug, std::nullopt,
            QMap<QString, QString>{{"auth_diagnostics.a", "caller"}, {"same", "caller"}});
        QCOMPARE(request.mergingTrustedExtraData({}).extraData,
                 std::optional(QMap<QString, QString>{{"same", "caller"}}));
        QCOMPARE(request.mergingTrustedExtraData({{"same", "trusted"}}).extraData,
                 std::optional(QMap<QString, QString>{{"same", "trusted"}}));
        const auto bare = FeedbackRequest::make("t", "c", FeedbackCategory::question);
        QVERIFY(!bare.mergingTrustedExtraData({}).extraData);
        QVERIFY(!bare.toJson().contains("extra_data"));
        QVERIFY(!bare.toJson().contains("attachments"));
        auto empty = bare;
        empty.attachments = QList<AttachmentInput>();
        QCOMPARE(empty.toJson().value("attachments"), QJsonValue(QJsonArray()));
    }

    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<FeedbackError::Kind>("kind");
        QTest::addColumn<QString>("technical");
        QTest::newRow("401") << 401 << QByteArray() << FeedbackError::Kind::unauthorized
                             << "Unauthorized - token expired or invalid";
        QTest::newRow("403") << 403 << QByteArray() << FeedbackError::Kind::forbidden
                             << "Feedback submission requires a registered account";
        QTest::newRow("500 envelope")
            << 500 << QByteArray(R"({"error":{"code":"c","type":"t","message":"Oops"}})")
            << FeedbackError::Kind::serverError << "Server error (500): Oops";
        QTest::newRow("502 page") << 502 << QByteArray("<html>down</html>")
                                  << FeedbackError::Kind::serverError
                                  << "Server error (502): <html>down</html>";
        QTest::newRow("500 empty") << 500 << QByteArray() << FeedbackError::Kind::serverError
                                   << "Server error (500): Unknown error";
        QTest::newRow("200 without created_at")
            << 200 << QByteArray(R"({"id":"f"})") << FeedbackError::Kind::networkError << QString();
    }

    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(FeedbackError::Kind, kind);
        QFETCH(QString, technical);
        auth->backEnd.enqueue("POST", route, StandInReply::bytes(status, body, "application/json"));
        auto client = makeClient();
        const auto error =
            errorOf(client->submitFeedback(FeedbackRequest::make("t", "c", FeedbackCategory::other)));
        QCOMPARE(error->kind(), kind);
        if (!technical.isEmpty())
            QCOMPARE(error->technicalDescription(), technical);
        QCOMPARE(error->shouldFallbackToEmail(), kind == FeedbackError::Kind::forbidden);
        QCOMPARE(auth->backEnd.requestCount(route), 1);
    }

    void notConfiguredAndTokenFailures() {
        AuthClient bare(std::make_shared<TokenStorage>(testKeychain("bare")), PowSolver(10), auth->network);
        FeedbackClient unconfigured(bare, auth->network, auth->journal);
        CountingTokens counting;
        unconfigured.configure(counting.provider());
        QCOMPARE(
            errorOf(unconfigured.submitFeedback(FeedbackRequest::make("t", "c", FeedbackCategory::other)))
                ->kind(),
            FeedbackError::Kind::notConfigured);
        QCOMPARE(counting.calls, 0);

        auto client = makeClient();
        client->configure([]() -> QCoro::Task<QString> {
            throw AuthError::notLoggedIn();
            co_return QString();
        });
        QVERIFY_THROWS_EXCEPTION(AuthError, TestSupport::await(client->submitFeedback(
                                                FeedbackRequest::make("t", "c", FeedbackCategory::other))));
        QCOMPARE(auth->backEnd.requestCount(route), 0);
    }

    // Run last: it installs the catalogue for the rest of the program.
    void theCatalogueHasATextForEveryKey() {
        QCOMPARE(FeedbackError::notConfigured().errorDescription(),
                 QStringLiteral("error.feedback.serverError"));
        QVERIFY(CommonAuthResources::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
        QVERIFY(CommonAuthResources::installTranslations());
        const QStringList texts{
            FeedbackError::serverError(500, "x").errorDescription(),
            FeedbackError::networkError(nullptr).errorDescription(),
            FeedbackError::unauthorized().errorDescription(),
            FeedbackError::forbidden().errorDescription(),
            AuthError::networkError(nullptr).errorDescription(),
            AuthError::deviceBlocked("x").errorDescription(),
            AuthError::powTimeout().errorDescription(),
            AuthError::tokenExpired().errorDescription(),
            AuthError::notLoggedIn().errorDescription(),
            AuthError::serverError(500, "x").errorDescription(),
            AccountError::invalidCode("x").errorDescription(),
            AccountError::codeSendFailed("x").errorDescription(),
            AccountError::serverError(500, "x").errorDescription(),
            AccountError::networkError(nullptr).errorDescription(),
        };
        for (const auto& text : texts) {
            QVERIFY2(!text.startsWith("error."), qPrintable(text));
            QVERIFY(!text.isEmpty());
        }
        QCOMPARE(AccountError::tooManyAttempts(30).errorDescription(),
                 QStringLiteral("Too many attempts. Try again in 30 seconds."));
        QVERIFY(FeedbackError::forbidden().errorDescription().contains("e-mail"));
        // A key the catalogue lacks shows itself.
        QCOMPARE(QCoreApplication::translate("CommonAuth", "error.feedback.unknownKey"),
                 QStringLiteral("error.feedback.unknownKey"));
    }
};

ORVO_TEST_MAIN(tst_FeedbackClient)
#include "tst_FeedbackClient.moc"
