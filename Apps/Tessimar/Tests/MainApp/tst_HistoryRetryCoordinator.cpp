#include "ManualTimeouts.h"
#include "ProgramChannelPair.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnection>
#include <QTest>

#include <MainApp/Services/HistoryRetryCoordinator.h>
#include <MainApp/Services/HistoryRetryError.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::HistoryRetryCoordinator;
using OrvoKeyboard::HistoryRetryError;
using OrvoKeyboard::InterProcessChannel;
using Mode = HistoryRetryCoordinator::Mode;

namespace {

// What the retry ended with: "success", "failed: <message>", "timeout" or "incompatible".
QString outcomeOf(QCoro::Task<> retry) {
    try {
        TestSupport::await(std::move(retry), 30s);
        return QStringLiteral("success");
    } catch (const HistoryRetryError& error) {
        switch (error.code()) {
        case HistoryRetryError::Code::failed:
            return QStringLiteral("failed: ") + error.errorDescription();
        case HistoryRetryError::Code::timeout:
            return QStringLiteral("timeout");
        case HistoryRetryError::Code::helperIncompatible:
            return QStringLiteral("incompatible");
        }
    }
    return {};
}

// Values of a scripted answer: "$requestID" and "$recordID" become the request's own.
QVariantMap filledIn(QVariantMap answer, const QVariantMap& request) {
    for (auto entry = answer.begin(); entry != answer.end(); ++entry) {
        if (entry.value() == QVariant(QStringLiteral("$requestID")))
            entry.value() = request.value(QStringLiteral("requestID"));
        else if (entry.value() == QVariant(QStringLiteral("$recordID")))
            entry.value() = request.value(QStringLiteral("recordID"));
        else if (entry.value() == QVariant(QStringLiteral("$recordIDLowerCase")))
            entry.value() = request.value(QStringLiteral("recordID")).toString().toLower();
    }
    return answer;
}

} // namespace

// The main program's history retry client against a scripted helper on the bus (a channel in the helper's
// role), with time-outs the test runs out.
class tst_HistoryRetryCoordinator : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramChannelPair> channels;
    InterProcessChannel* mainProgram = nullptr;
    InterProcessChannel* helper = nullptr;
    std::unique_ptr<ManualTimeouts> timeouts;
    std::unique_ptr<HistoryRetryCoordinator> coordinator;
    // The script: the answer to a capability request (none: silence) and the answers to a retry request.
    std::optional<QVariantMap> capabilityAnswer;
    QList<QVariantMap> resultAnswers;
    QList<std::pair<QString, QVariantMap>> heard;
    int mainProgramReceived = 0;

    qsizetype heardCount(const QString& name) const {
        return std::count_if(heard.begin(), heard.end(),
                             [&](const auto& entry) { return entry.first == name; });
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("retry"));
        mainProgram = &channels->mainProgram;
        helper = &channels->helper;
        QVERIFY(channels->isRegistered());
        connect(mainProgram, &InterProcessChannel::received, this, [this] { ++mainProgramReceived; });
        connect(helper, &InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>&, const QVariantMap& request) {
                    heard.append({name, request});
                    if (name == AppConfig::historyRetryCapabilityRequestNotification() && capabilityAnswer)
                        helper->post(AppConfig::historyRetryCapabilityResponseNotification(), std::nullopt,
                                     filledIn(*capabilityAnswer, request));
                    if (name == AppConfig::historyRetryRequestNotification())
                        for (const QVariantMap& answer : std::as_const(resultAnswers))
                            helper->post(AppConfig::historyRetryResultNotification(), std::nullopt,
                                         filledIn(answer, request));
                });
    }

    void init() {
        timeouts = std::make_unique<ManualTimeouts>();
        coordinator = std::make_unique<HistoryRetryCoordinator>(
            *mainProgram, [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
                return timeouts->sleep(duration, token);
            });
        capabilityAnswer =
            QVariantMap{{QStringLiteral("requestID"), QStringLiteral("$requestID")},
                        {QStringLiteral("protocolVersion"), 2},
                        {QStringLiteral("supportedRetryModes"),
                         QStringList{QStringLiteral("automatic"), QStringLiteral("fromAudio")}}};
        resultAnswers.clear();
        heard.clear();
        mainProgramReceived = 0;
    }

    void cleanup() {
        coordinator.reset();
        timeouts.reset();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // Each answer a helper may give, by mode: what the retry ends with, whether a retry was asked for, and
    // which time-out ran out (none when an answer settled it).
    void outcomes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVariant>("capability"); // a map, or invalid for silence
        QTest::addColumn<QList<QVariantMap>>("results");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("retryRequested");
        QTest::addColumn<int>("timeoutMs");
        const QVariantMap success{{"recordID", "$recordID"}, {"requestID", "$requestID"}, {"success", true}};
        const QVariantMap supported{{"requestID", "$requestID"},
                                    {"protocolVersion", 2},
                                    {"supportedRetryModes", QStringList{"automatic", "fromAudio"}}};
        const int automatic = int(Mode::automatic);
        const int fromAudio = int(Mode::fromAudio);
        auto with = [](QVariantMap map, const QString& key, const QVariant& value) {
            if (value.isValid())
                map.insert(key, value);
            else
                map.remove(key);
            return map;
        };
        QTest::addRow("an automatic retry that succeeds asks no capability")
            << automatic << QVariant() << QList<QVariantMap>{success} << "success" << true << -1;
        QTest::addRow("a failure carries the helper's message")
            << automatic << QVariant()
            << QList<QVariantMap>{with(with(success, "success", false), "error", "Record not found")}
            << "failed: Record not found" << true << -1;
        QTest::addRow("a failure without a message reads Unknown error")
            << automatic << QVariant() << QList<QVariantMap>{with(success, "success", false)}
            << "failed: Unknown error" << true << -1;
        QTest::addRow("a result without success is a failure")
            << automatic << QVariant() << QList<QVariantMap>{with(success, "success", QVariant())}
            << "failed: Unknown error" << true << -1;
        QTest::addRow("success given as text is a failure")
            << automatic << QVariant() << QList<QVariantMap>{with(success, "success", "true")}
            << "failed: Unknown error" << true << -1;
        QTest::addRow("an automatic result without request identifier is accepted")
            << automatic << QVariant() << QList<QVariantMap>{with(success, "requestID", QVariant())}
            << "success" << true << -1;
        QTest::addRow("a record identifier in other letter case is ignored")
            << automatic << QVariant() << QList<QVariantMap>{with(success, "recordID", "$recordIDLowerCase")}
            << "timeout" << true << 30'000;
        QTest::addRow("another request's result is ignored")
            << automatic << QVariant() << QList<QVariantMap>{with(success, "requestID", "ANOTHER")}
            << "timeout" << true << 30'000;
        QTest::addRow("a second result after the first changes nothing")
            << automatic << QVariant() << QList<QVariantMap>{success, with(success, "success", false)}
            << "success" << true << -1;
        QTest::addRow("a retry from audio that succeeds")
            << fromAudio << QVariant(supported) << QList<QVariantMap>{success} << "success" << true << -1;
        QTest::addRow("a result from audio without request identifier is ignored")
            << fromAudio << QVariant(supported) << QList<QVariantMap>{with(success, "requestID", QVariant())}
            << "timeout" << true << 120'000;
        QTest::addRow("a helper that cannot retry from audio is incompatible")
            << fromAudio << QVariant(with(supported, "supportedRetryModes", QStringList{"automatic"}))
            << QList<QVariantMap>{} << "incompatible" << false << -1;
        QTest::addRow("a protocol version given as text is unsupported")
            << fromAudio << QVariant(with(supported, "protocolVersion", "2")) << QList<QVariantMap>{}
            << "incompatible" << false << -1;
        QTest::addRow("protocol version 1 is unsupported")
            << fromAudio << QVariant(with(supported, "protocolVersion", 1)) << QList<QVariantMap>{}
            << "incompatible" << false << -1;
        QTest::addRow("a capability answer for another request is ignored")
            << fromAudio << QVariant(with(supported, "requestID", "ANOTHER")) << QList<QVariantMap>{}
            << "incompatible" << false << 2'000;
        QTest::addRow("a helper that does not answer the handshake in 2 s")
            << fromAudio << QVariant() << QList<QVariantMap>{} << "incompatible" << false << 2'000;
        QTest::addRow("a helper that does not answer in 30 s")
            << automatic << QVariant() << QList<QVariantMap>{} << "timeout" << true << 30'000;
    }
    void outcomes() {
        QFETCH(int, mode);
        QFETCH(QVariant, capability);
        QFETCH(QList<QVariantMap>, results);
        QFETCH(QString, outcome);
        QFETCH(bool, retryRequested);
        QFETCH(int, timeoutMs);
        capabilityAnswer = capability.isValid() ? std::optional(capability.toMap()) : std::nullopt;
        resultAnswers = results;
        const QUuid record = QUuid::createUuid();
        auto retry = coordinator->retry(record, Mode(mode));
        const bool handshake = mode == int(Mode::fromAudio);
        // Everything the helper says has arrived before a time-out runs out.
        const int expectedAnswers =
            (handshake && capability.isValid() ? 1 : 0) + (retryRequested ? results.size() : 0);
        const QString awaited = retryRequested ? AppConfig::historyRetryRequestNotification()
                                               : AppConfig::historyRetryCapabilityRequestNotification();
        QVERIFY(QTest::qWaitFor(
            [&] { return heardCount(awaited) == 1 && mainProgramReceived == expectedAnswers; }));
        if (timeoutMs > 0) {
            QVERIFY(QTest::qWaitFor(
                [&] { return timeouts->pending().contains(std::chrono::milliseconds(timeoutMs)); }));
            QVERIFY(timeouts->fire(std::chrono::milliseconds(timeoutMs)));
        }
        QCOMPARE(outcomeOf(std::move(retry)), outcome);
        QCOMPARE(heardCount(AppConfig::historyRetryCapabilityRequestNotification()), handshake ? 1 : 0);
        QCOMPARE(heardCount(AppConfig::historyRetryRequestNotification()), retryRequested ? 1 : 0);
        if (retryRequested) {
            const QVariantMap request = heard.last().second;
            QCOMPARE(request.value("recordID").toString(), CommonKit::uuidText(record));
            QCOMPARE(request.value("retryMode").toString(), HistoryRetryCoordinator::rawValue(Mode(mode)));
            QVERIFY(!QUuid::fromString(request.value("requestID").toString()).isNull());
        }
        if (handshake)
            QCOMPARE(heard.first().second.value("minimumProtocolVersion").toInt(), 2);
        // Every wait that an answer settled had its time-out cancelled.
        QVERIFY(QTest::qWaitFor([&] { return timeouts->pending().isEmpty(); }));
    }

    // Two automatic retries of one record wait side by side; a helper answering without request
    // identifier settles both with one result.
    void oneResultWithoutRequestIdentifierSettlesBoth() {
        const QUuid record = QUuid::createUuid();
        auto first = coordinator->retry(record, Mode::automatic);
        auto second = coordinator->retry(record, Mode::automatic);
        QVERIFY(
            QTest::qWaitFor([&] { return heardCount(AppConfig::historyRetryRequestNotification()) == 2; }));
        helper->post(AppConfig::historyRetryResultNotification(), std::nullopt,
                     {{"recordID", CommonKit::uuidText(record)}, {"success", true}});
        QCOMPARE(outcomeOf(std::move(first)), QStringLiteral("success"));
        QCOMPARE(outcomeOf(std::move(second)), QStringLiteral("success"));
    }

    // A result arriving in the same turn as the time-out yields one outcome: whichever finished first.
    void resultAndTimeOutTogetherEndOnce() {
        const QUuid record = QUuid::createUuid();
        auto retry = coordinator->retry(record, Mode::automatic);
        QVERIFY(
            QTest::qWaitFor([&] { return heardCount(AppConfig::historyRetryRequestNotification()) == 1; }));
        QVERIFY(QTest::qWaitFor([&] { return timeouts->pending().contains(30s); }));
        QVERIFY(timeouts->fire(30s));
        helper->post(AppConfig::historyRetryResultNotification(), std::nullopt,
                     {{"recordID", CommonKit::uuidText(record)},
                      {"requestID", heard.last().second.value("requestID")},
                      {"success", true}});
        QCOMPARE(outcomeOf(std::move(retry)), QStringLiteral("timeout"));
    }

    // The user sees the helper's own message for a failure, the not-responding text otherwise.
    void descriptions() {
        QCOMPARE(HistoryRetryError::failed(QStringLiteral("Record not found")).errorDescription(),
                 QStringLiteral("Record not found"));
        QVERIFY(HistoryRetryError::timeout().errorDescription() !=
                QStringLiteral("error.helperNotResponding"));
        QCOMPARE(HistoryRetryError::helperIncompatible().errorDescription(),
                 HistoryRetryError::timeout().errorDescription());
    }
};

ORVO_TEST_MAIN(tst_HistoryRetryCoordinator)
#include "tst_HistoryRetryCoordinator.moc"
