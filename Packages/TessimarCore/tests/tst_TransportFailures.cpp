#include <CommonAuth/HTTPExchange.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimer>

using namespace CommonAuth;
using CommonKit::URLError;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(URLError::Code)
Q_DECLARE_METATYPE(CommonLLM::LLMError::Kind)

namespace {

// A loopback port nothing listens on.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// How the transport failures of a real exchange read to the clients above it.
class tst_TransportFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transportFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<URLError::Code>("code");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<CommonLLM::LLMError::Kind>("llmKind");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("retryable");

        using K = CommonLLM::LLMError::Kind;
        QTest::newRow("Qt's transfer time-out")
            << "hold" << URLError::Code::timedOut << false << true << K::timeout << "network" << true;
        QTest::newRow("our cancellation")
            << "cancel" << URLError::Code::cancelled << true << false << K::cancelled << "cancelled" << false;
        QTest::newRow("cancelled before sending") << "cancel first" << URLError::Code::cancelled << true
                                                  << false << K::cancelled << "cancelled" << false;
        QTest::newRow("our deadline")
            << "deadline" << URLError::Code::timedOut << false << true << K::timeout << "network" << true;
        QTest::newRow("refused") << "refused" << URLError::Code::cannotConnectToHost << false << false
                                 << K::networkError << "network" << true;
        QTest::newRow("dropped") << "drop" << URLError::Code::networkConnectionLost << false << false
                                 << K::networkError << "network" << true;
        QTest::newRow("unknown host") << "unknown host" << URLError::Code::cannotFindHost << false << false
                                      << K::networkError << "network" << true;
    }

    void transportFailures() {
        QFETCH(QString, failure);
        QFETCH(URLError::Code, code);
        QFETCH(bool, cancelled);
        QFETCH(bool, timedOut);
        QFETCH(CommonLLM::LLMError::Kind, llmKind);
        QFETCH(QString, category);
        QFETCH(bool, retryable);

        TestSupport::StandInBackEnd backEnd;
        // Every attempt: Qt sends a request once more when the connection closes before any answer.
        const auto misbehaviour = failure == "drop" ? StandInReply::dropConnection() : StandInReply::hold();
        backEnd.setHandler("GET", "slow", [misbehaviour](const auto&) { return misbehaviour; });
        QUrl url = appendingPath(backEnd.baseUrl(), QStringLiteral("slow"));
        if (failure == "refused")
            url.setPort(closedPort());
        if (failure == "unknown host")
            url.setHost(QStringLiteral("no-such-host.invalid"));

        QNetworkAccessManager session;
        CommonKit::CancellationSource source;
        if (failure == "cancel first")
            source.cancel();
        if (failure == "cancel")
            QTimer::singleShot(100ms, [source] { source.cancel(); });
        const auto timeout = failure == "deadline" ? 10s : 300ms;
        auto request = HTTPRequest::make(url, "GET", timeout);

        std::optional<URLError> caught;
        try {
            if (failure == "deadline") {
                // A whole-transfer limit of our own, as a client with an overall deadline has.
                ReplyPointer reply(session.get(request.request));
                QTimer::singleShot(100ms, reply.get(), [raw = reply.get()] {
                    URLError::abort(*raw, URLError::AbortReason::timedOut);
                });
                QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 2000);
                throw URLError::fromReply(*reply);
            }
            TestSupport::await(HTTPExchange::send(session, request, source.token()));
            QFAIL("the exchange should fail");
        } catch (const URLError& error) {
            caught = error;
        }
        QVERIFY(caught);
        QCOMPARE(caught->code(), code);
        QCOMPARE(caught->errorCode(), int(code));
        QCOMPARE(caught->isCancelled(), cancelled);
        QCOMPARE(caught->isTimedOut(), timedOut);
        QCOMPARE(CommonLLM::LLMError::from(*caught).kind(), llmKind);
        const auto classification = TessimarCore::classifyError(std::make_exception_ptr(*caught));
        QCOMPARE(classification.category.rawValue(), category);
        QCOMPARE(classification.isRetryable, retryable);
        if (failure == "cancel first")
            QCOMPARE(backEnd.requestCount("slow"), 0);
    }

    void aCancellationAfterTheAnswerChangesNothing() {
        TestSupport::StandInBackEnd backEnd;
        backEnd.enqueue("GET", "fast", StandInReply::json(200, QJsonObject{{"ok", true}}));
        QNetworkAccessManager session;
        CommonKit::CancellationSource source;
        const auto response = TestSupport::await(HTTPExchange::send(
            session, HTTPRequest::make(appendingPath(backEnd.baseUrl(), "fast"), "GET", 5s), source.token()));
        source.cancel();
        QVERIFY(response);
        QCOMPARE(response->statusCode, 200);
        QTest::qWait(20);
    }
};

ORVO_TEST_MAIN(tst_TransportFailures)
#include "tst_TransportFailures.moc"
