#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoControlSignal.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoSessionState.h>
#include <TestSupport/TestMain.h>

#include <limits>

using namespace TessimarCore;
using State = OrvoEchoSessionState;

namespace {

const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The ten required keys, with `extra` keys after them.
QByteArray stateJson(const QByteArray& extra = {}) {
    return "{\"echoSessionId\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"revision\":7,"
           "\"writerGeneration\":\"7BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"turnIndex\":2,\"visibleRole\":"
           "\"user\","
           "\"createdAt\":10,\"expiresAt\":100,\"isComplete\":false,\"status\":\"awaitingPrompt\","
           "\"updatedAt\":20" +
           extra + "}";
}

} // namespace

class tst_OrvoEchoRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void safeCodes_data() {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<std::optional<QString>>("kept");
        QTest::addRow("letters, digits, underscore and dash, lower-cased")
            << std::optional<QString>(QStringLiteral("Rate_Limit-42"))
            << std::optional<QString>("rate_limit-42");
        QTest::addRow("exactly 96 characters") << std::optional<QString>(QString(96, QLatin1Char('a')))
                                               << std::optional<QString>(QString(96, QLatin1Char('a')));
        QTest::addRow("97 characters")
            << std::optional<QString>(QString(97, QLatin1Char('a'))) << std::optional<QString>();
        QTest::addRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::addRow("a space") << std::optional<QString>(QStringLiteral("rate limit"))
                                 << std::optional<QString>();
        QTest::addRow("a full stop") << std::optional<QString>(QStringLiteral("rate.limit"))
                                     << std::optional<QString>();
        QTest::addRow("a letter outside ASCII")
            << std::optional<QString>(QStringLiteral("délai")) << std::optional<QString>();
        QTest::addRow("no code") << std::optional<QString>() << std::optional<QString>();
    }

    void safeCodes() {
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<QString>, kept);
        const OrvoEchoFailure failure(OrvoEchoFailureCategory::payloadLimit, code,
                                      OrvoEchoRetryKind::newCapture);
        QCOMPARE(failure.safeCode(), kept);
        QCOMPARE(failure.category(), OrvoEchoFailureCategory::payloadLimit);
    }

    void failuresReadLeniently_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("category");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("retry");
        QTest::addRow("only a category") << QByteArray("{\"category\":\"cancelled\"}") << true << "cancelled"
                                         << std::optional<QString>() << "noRetry";
        QTest::addRow("an unknown category and retry kind")
            << QByteArray("{\"category\":\"meteor\",\"retryKind\":\"later\"}") << true << "unknown"
            << std::optional<QString>() << "noRetry";
        QTest::addRow("a code with a space reads as none")
            << QByteArray(
                   "{\"category\":\"emptyReply\",\"safeCode\":\"no reply\",\"retryKind\":\"sameTurn\"}")
            << true << "emptyReply" << std::optional<QString>() << "sameTurn";
        QTest::addRow("a code is lower-cased again")
            << QByteArray("{\"category\":\"emptyReply\",\"safeCode\":\"E42\"}") << true << "emptyReply"
            << std::optional<QString>("e42") << "noRetry";
        QTest::addRow("no category fails")
            << QByteArray("{\"retryKind\":\"sameTurn\"}") << false << "" << std::optional<QString>() << "";
    }

    void failuresReadLeniently() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(QString, category);
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, retry);
        const std::optional<OrvoEchoFailure> failure = decodeRecord<OrvoEchoFailure>(json);
        QCOMPARE(failure.has_value(), reads);
        if (!failure)
            return;
        QCOMPARE(rawValue(failure->category()), category);
        QCOMPARE(failure->safeCode(), code);
        QCOMPARE(rawValue(failure->retryKind()), retry);
    }

    void webSearchModesReadLeniently_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OrvoEchoWebSearchMode>("read");
        QTest::addColumn<bool>("builds");
        QTest::addRow("none") << "none" << OrvoEchoWebSearchMode::disabled << true;
        QTest::addRow("auto") << "auto" << OrvoEchoWebSearchMode::automatic << true;
        QTest::addRow("required") << "required" << OrvoEchoWebSearchMode::required << true;
        QTest::addRow("another text reads as disabled")
            << "always" << OrvoEchoWebSearchMode::disabled << false;
        QTest::addRow("another letter case too") << "Auto" << OrvoEchoWebSearchMode::disabled << false;
    }

    void webSearchModesReadLeniently() {
        QFETCH(QString, text);
        QFETCH(OrvoEchoWebSearchMode, read);
        QFETCH(bool, builds);
        const std::optional<State> state =
            decodeRecord<State>(stateJson(",\"webSearchMode\":\"" + text.toUtf8() + "\""));
        QVERIFY(state);
        QCOMPARE(state->webSearchMode, read);
        QCOMPARE(OrvoEchoWebSearchModes::fromRawValue(text).has_value(), builds);
    }

    void sessionStatesRead_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addRow("the ten required keys") << stateJson() << true;
        QTest::addRow("an unknown status fails")
            << stateJson().replace("\"awaitingPrompt\"", "\"thinking\"") << false;
        QTest::addRow("an unknown error code fails") << stateJson(",\"errorCode\":\"tooSlow\"") << false;
        QTest::addRow("an unknown visible role fails")
            << stateJson().replace("\"user\"", "\"assistant\"") << false;
        QTest::addRow("a failure without a category fails")
            << stateJson(",\"failure\":{\"retryKind\":\"sameTurn\"}") << false;
        QTest::addRow("a negative revision fails")
            << stateJson().replace("\"revision\":7", "\"revision\":-1") << false;
        QTest::addRow("the largest revision reads")
            << stateJson().replace("\"revision\":7", "\"revision\":18446744073709551615") << true;
        QTest::addRow("no update time fails") << stateJson().replace(",\"updatedAt\":20", "") << false;
        QTest::addRow("null optionals read as absent")
            << stateJson(",\"activeTurnId\":null,\"failure\":null") << true;
    }

    void sessionStatesRead() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QCOMPARE(decodeRecord<State>(json).has_value(), reads);
    }

    // The ten required fields and the visible text: exactly eleven keys, and they read back equal.
    void aSmallSessionStateRoundTrips() {
        State state;
        state.echoSessionId = QUuid::createUuid();
        state.revision = std::numeric_limits<quint64>::max();
        state.writerGeneration = QUuid::createUuid();
        state.turnIndex = 3;
        state.visibleRole = State::VisibleItemRole::echo;
        state.visibleText = QStringLiteral("Here is what I found.");
        state.createdAt = epoch.addSecs(5);
        state.expiresAt = epoch.addSecs(600);
        state.status = State::Status::echoing;
        state.updatedAt = epoch.addMSecs(5250);
        const std::optional<QByteArray> bytes = encodeRecord(state);
        QVERIFY(bytes);
        QCOMPARE(bytes->count("\":"), 11);
        QVERIFY(bytes->contains("\"revision\":18446744073709551615"));
        QCOMPARE(decodeRecord<State>(*bytes), state);

        state.replyBaseURL = QUrl(QStringLiteral("https://echo.example.org/api/internal/v1"));
        state.failure = OrvoEchoFailure(OrvoEchoFailureCategory::turnLimitReached, QStringLiteral("limit"),
                                        OrvoEchoRetryKind::noRetry);
        state.maxTurnPairs = 5;
        QCOMPARE(decodeRecord<State>(*encodeRecord(state)), state);
    }

    // The optional enumerations and the nested failure stand where the record has always put them.
    void aSessionStateWritesItsOptionalsInTheirPlaces() {
        State state = *decodeRecord<State>(stateJson());
        state.webSearchMode = OrvoEchoWebSearchMode::disabled;
        state.webSearchUsed = false;
        state.errorCode = OrvoEchoErrorCode::noSpeech;
        state.failure = OrvoEchoFailure(OrvoEchoFailureCategory::turnLimitReached, QStringLiteral("limit"),
                                        OrvoEchoRetryKind::noRetry);
        state.canRetryReply = true;
        const QByteArray expected =
            "{\"echoSessionId\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"revision\":7,"
            "\"writerGeneration\":\"7BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"turnIndex\":2,"
            "\"visibleRole\":\"user\",\"webSearchMode\":\"none\",\"webSearchUsed\":false,"
            "\"createdAt\":10.0,\"expiresAt\":100.0,\"isComplete\":false,\"status\":\"awaitingPrompt\","
            "\"errorCode\":\"noSpeech\",\"failure\":{\"category\":\"turnLimitReached\",\"safeCode\":"
            "\"limit\",\"retryKind\":\"noRetry\"},\"canRetryReply\":true,\"updatedAt\":20.0}";
        const std::optional<QByteArray> written = encodeRecord(state);
        QVERIFY(written);
        QCOMPARE(*written, expected);
        QCOMPARE(decodeRecord<State>(expected), state);
    }

    void remainingTurnPairs_data() {
        QTest::addColumn<std::optional<qint64>>("maximum");
        QTest::addColumn<std::optional<qint64>>("used");
        QTest::addColumn<std::optional<qint64>>("remaining");
        QTest::addRow("5 allowed, 2 used")
            << std::optional<qint64>(5) << std::optional<qint64>(2) << std::optional<qint64>(3);
        QTest::addRow("all used") << std::optional<qint64>(2) << std::optional<qint64>(2)
                                  << std::optional<qint64>(0);
        QTest::addRow("more used than allowed")
            << std::optional<qint64>(2) << std::optional<qint64>(5) << std::optional<qint64>();
        QTest::addRow("a negative limit")
            << std::optional<qint64>(-1) << std::optional<qint64>(0) << std::optional<qint64>();
        QTest::addRow("no count of used pairs")
            << std::optional<qint64>(5) << std::optional<qint64>() << std::optional<qint64>();
    }

    void remainingTurnPairs() {
        QFETCH(std::optional<qint64>, maximum);
        QFETCH(std::optional<qint64>, used);
        QFETCH(std::optional<qint64>, remaining);
        State state;
        state.maxTurnPairs = maximum;
        state.usedTurnPairs = used;
        QCOMPARE(state.remainingTurnPairs(), remaining);
    }

    void expiryIncludesItsInstant() {
        State state;
        state.expiresAt = epoch.addSecs(100);
        QVERIFY(state.isExpired(epoch.addSecs(100)));
        QVERIFY(!state.isExpired(epoch.addMSecs(99999)));
    }

    void controlSignals() {
        const OrvoEchoControlSignal signal{QUuid::createUuid(),
                                           std::nullopt,
                                           OrvoEchoControlSignal::Command::retryReply,
                                           std::numeric_limits<quint64>::max(),
                                           QUuid::createUuid(),
                                           epoch};
        QCOMPARE(decodeRecord<OrvoEchoControlSignal>(*encodeRecord(signal)), signal);
        QVERIFY(!encodeRecord(signal)->contains("echoTurnId"));
        OrvoEchoControlSignal later = signal;
        later.issuedAt = epoch.addMSecs(1);
        QVERIFY(later != signal);
        const QByteArray unknownCommand = *encodeRecord(signal);
        QVERIFY(
            !decodeRecord<OrvoEchoControlSignal>(QByteArray(unknownCommand).replace("retryReply", "pause")));
    }

    void errorCodesAllowAtMostOneRetry() {
        for (int index = 0; index <= int(OrvoEchoErrorCode::connectionLost); ++index) {
            const auto code = OrvoEchoErrorCode(index);
            QVERIFY(!(allowsReplyRetry(code) && allowsCaptureRetry(code)));
            QCOMPARE(orvoEchoErrorCodeFromRawValue(rawValue(code)), code);
        }
        for (const auto code :
             {OrvoEchoErrorCode::fullAccessRequired, OrvoEchoErrorCode::authenticationRequired})
            QVERIFY(!allowsReplyRetry(code) && !allowsCaptureRetry(code));
        QVERIFY(allowsReplyRetry(OrvoEchoErrorCode::connectionLost));
        QVERIFY(allowsCaptureRetry(OrvoEchoErrorCode::noSpeech));
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoRecords)
#include "tst_OrvoEchoRecords.moc"
