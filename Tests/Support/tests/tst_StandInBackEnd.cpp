#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

using namespace TestSupport;
using namespace std::chrono_literals;
Q_DECLARE_METATYPE(TestSupport::StandInReply::StreamEnd)

namespace {

struct Answer {
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    qint64 declaredLength = -1;
    QByteArray requestId;
};

QCoro::Task<Answer> send(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
                         const QByteArray& body = {}) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer abc.def.ghi");
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    co_await reply.get();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    answer.declaredLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    answer.requestId = reply->rawHeader("X-Request-Id");
    co_return answer;
}

QUrl routeUrl(const StandInBackEnd& backEnd, const QString& route) {
    QUrl url = backEnd.baseUrl();
    url.setPath(url.path() + QLatin1Char('/') + route);
    return url;
}

} // namespace

class tst_StandInBackEnd : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;

private Q_SLOTS:
    void listensOnLoopbackBelowThePrefix() {
        StandInBackEnd backEnd;
        QCOMPARE(backEnd.baseUrl().host(), QStringLiteral("127.0.0.1"));
        QVERIFY(backEnd.port() != 0);
        QCOMPARE(backEnd.baseUrl().path(), QStringLiteral("/api/internal/v1"));
    }

    void queuedRepliesComeFirstThenTheHandler() {
        StandInBackEnd backEnd;
        backEnd.setHandler("POST", QStringLiteral("things"), [](const RecordedRequest& request) {
            return StandInReply::json(200, QJsonObject{{QStringLiteral("echo"), request.jsonBody()}});
        });
        backEnd.enqueue("POST", QStringLiteral("things"), StandInReply::empty(503));
        backEnd.enqueue("POST", QStringLiteral("things"), StandInReply::json(201, QJsonObject{}));
        const QUrl url = routeUrl(backEnd, QStringLiteral("things"));

        QCOMPARE(await(send(m_network, "POST", url, "{}")).status, 503);
        QCOMPARE(await(send(m_network, "POST", url, "{}")).status, 201);
        const Answer third = await(send(m_network, "POST", url, R"({"a":1})"));
        QCOMPARE(third.status, 200);
        QCOMPARE(QJsonDocument::fromJson(third.body)["echo"]["a"].toInt(), 1);
        QCOMPARE(backEnd.queuedCount("POST", QStringLiteral("things")), 0);
    }

    void anUnscriptedRouteAnswers404InTheEnvelope() {
        StandInBackEnd backEnd;
        const Answer answer = await(send(m_network, "GET", routeUrl(backEnd, QStringLiteral("nowhere"))));
        QCOMPARE(answer.status, 404);
        QCOMPARE(QJsonDocument::fromJson(answer.body)["error"]["code"].toString(),
                 QStringLiteral("NOT_FOUND"));
    }

    void recordsEveryRequestInOrder() {
        StandInBackEnd backEnd;
        QUrl url = routeUrl(backEnd, QStringLiteral("a/b"));
        url.setQuery(QStringLiteral("x=1"));
        await(send(m_network, "POST", url, R"({"k":"v"})"));
        await(send(m_network, "GET", routeUrl(backEnd, QStringLiteral("c"))));

        const auto requests = backEnd.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].sequence, 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].route, QStringLiteral("a/b"));
        QCOMPARE(requests[0].path, QStringLiteral("/api/internal/v1/a/b"));
        QCOMPARE(requests[0].query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
        QCOMPARE(requests[0].jsonBody()[QStringLiteral("k")].toString(), QStringLiteral("v"));
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
        QCOMPARE(requests[0].bearerToken(), QByteArray("abc.def.ghi"));
        QCOMPARE(requests[1].sequence, 2);
        QCOMPARE(backEnd.requestCount(QStringLiteral("c")), 1);
    }

    void everyReplyCarriesARequestId() {
        StandInBackEnd backEnd;
        backEnd.enqueue("GET", QStringLiteral("id"),
                        StandInReply::empty(200).withHeader("X-Request-Id", "chosen-by-the-test"));
        const QUrl url = routeUrl(backEnd, QStringLiteral("id"));
        QCOMPARE(await(send(m_network, "GET", url)).requestId, QByteArray("chosen-by-the-test"));
        const Answer generated = await(send(m_network, "GET", url));
        QCOMPARE(generated.requestId, backEnd.requests().last().requestId);
        QCOMPARE(generated.requestId.size(), 36);
    }

    void aHeldRequestIsAnsweredOnRelease() {
        StandInBackEnd backEnd;
        backEnd.setHandler("GET", QStringLiteral("slow"),
                           [](const RecordedRequest&) { return StandInReply::empty(204); });
        backEnd.enqueue("GET", QStringLiteral("slow"), StandInReply::hold());
        auto pending = send(m_network, "GET", routeUrl(backEnd, QStringLiteral("slow")));
        QVERIFY(QTest::qWaitFor([&] { return backEnd.heldCount(QStringLiteral("slow")) == 1; }));
        QTest::qWait(50);
        QVERIFY(!pending.isReady());
        backEnd.releaseHeld(QStringLiteral("slow"));
        QCOMPARE(await(std::move(pending)).status, 204);
        QCOMPARE(backEnd.heldCount(QStringLiteral("slow")), 0);
    }

    void aDelayedReplyStillArrives() {
        StandInBackEnd backEnd;
        backEnd.enqueue("GET", QStringLiteral("later"), StandInReply::empty(202).withDelay(30ms));
        QCOMPARE(await(send(m_network, "GET", routeUrl(backEnd, QStringLiteral("later")))).status, 202);
    }

    void misbehaviours_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("httpAnswer");
        QTest::newRow("dropped connection") << int(StandInReply::Kind::dropConnection) << false;
        QTest::newRow("not HTTP") << int(StandInReply::Kind::notHttp) << false;
        QTest::newRow("truncated body") << int(StandInReply::Kind::truncatedBody) << true;
    }

    void misbehaviours() {
        QFETCH(int, kind);
        QFETCH(bool, httpAnswer);
        StandInBackEnd backEnd;
        const auto reply = [&] {
            switch (StandInReply::Kind(kind)) {
            case StandInReply::Kind::dropConnection:
                return StandInReply::dropConnection();
            case StandInReply::Kind::notHttp:
                return StandInReply::notHttp();
            default:
                return StandInReply::truncatedBody(200, R"({"partial":)");
            }
        }();
        // Every attempt misbehaves: Qt's network access itself sends a request again when the connection
        // closes before any answer arrived.
        backEnd.setHandler("POST", QStringLiteral("bad"), [reply](const RecordedRequest&) { return reply; });
        const Answer answer = await(send(m_network, "POST", routeUrl(backEnd, QStringLiteral("bad")), "{}"));
        // A loaded machine sometimes lets Qt finish a cut body without an error; the short body still shows
        // it.
        const bool cutShort = httpAnswer && answer.body.size() < answer.declaredLength;
        QVERIFY2(answer.error != QNetworkReply::NoError || cutShort, answer.body.constData());
        QCOMPARE(answer.status != 0, httpAnswer);
        QVERIFY(backEnd.requestCount(QStringLiteral("bad")) >= 1);
    }

    void streamedBodiesArriveAsWrittenAndEndAsAsked_data() {
        QTest::addColumn<StandInReply::StreamEnd>("end");
        QTest::addColumn<bool>("failed");
        QTest::newRow("complete") << StandInReply::StreamEnd::complete << false;
        QTest::newRow("cut") << StandInReply::StreamEnd::cut << true;
        QTest::newRow("stall, ended by the client's time-out") << StandInReply::StreamEnd::stall << true;
    }

    void streamedBodiesArriveAsWrittenAndEndAsAsked() {
        QFETCH(StandInReply::StreamEnd, end);
        QFETCH(bool, failed);
        StandInBackEnd backEnd;
        backEnd.enqueue(
            "GET", QStringLiteral("events"),
            StandInReply::trickle(200, "data: one\n\ndata: two\n\n", 5, 20ms, end, "text/event-stream"));
        QNetworkRequest request(routeUrl(backEnd, QStringLiteral("events")));
        request.setTransferTimeout(500);
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        QByteArray body;
        int reads = 0;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
            body += reply->readAll();
            ++reads;
        });
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        body += reply->readAll();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(body, QByteArray("data: one\n\ndata: two\n\n"));
        QVERIFY(reads > 1);
        QCOMPARE(reply->error() != QNetworkReply::NoError, failed);
    }

    void aGarbageBodyIsStillAnHttpAnswer() {
        StandInBackEnd backEnd;
        backEnd.enqueue("GET", QStringLiteral("junk"), StandInReply::garbageBody());
        const Answer answer = await(send(m_network, "GET", routeUrl(backEnd, QStringLiteral("junk"))));
        QCOMPARE(answer.status, 200);
        QVERIFY(QJsonDocument::fromJson(answer.body).isNull());
    }

    void aClientThatLeftWhileHeldIsNotWrittenTo() {
        StandInBackEnd backEnd;
        backEnd.enqueue("GET", QStringLiteral("gone"), StandInReply::hold());
        {
            QNetworkRequest request(routeUrl(backEnd, QStringLiteral("gone")));
            std::unique_ptr<QNetworkReply> reply(m_network.get(request));
            QVERIFY(QTest::qWaitFor([&] { return backEnd.heldCount(QStringLiteral("gone")) == 1; }));
            reply->abort();
        }
        QTest::qWait(20);
        backEnd.releaseHeld();
        QCOMPARE(backEnd.heldCount(QStringLiteral("gone")), 0);
    }
};

ORVO_TEST_MAIN(tst_StandInBackEnd)
#include "tst_StandInBackEnd.moc"
