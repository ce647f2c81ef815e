#include <TessimarCore/Models/KeyboardSession/CaptureCancelSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureSessionState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStartSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStopSignal.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;

namespace {

const QByteArray session = R"("sessionId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8")";
const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

} // namespace

class tst_CaptureSignalRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startSignalReads_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("purpose");
        QTest::addRow("session, time and retry flag are enough")
            << "{" + session + R"(,"timestamp":1,"isRetry":false})" << true << "dictation";
        QTest::addRow("no retry flag fails") << "{" + session + R"(,"timestamp":1})" << false << "";
        QTest::addRow("no session fails") << QByteArray(R"({"timestamp":1,"isRetry":false})") << false << "";
        QTest::addRow("no time fails") << "{" + session + R"(,"isRetry":false})" << false << "";
        QTest::addRow("the assistant purpose reads")
            << "{" + session + R"(,"timestamp":1,"isRetry":true,"purpose":"orvoEcho"})" << true << "orvoEcho";
        QTest::addRow("another purpose fails")
            << "{" + session + R"(,"timestamp":1,"isRetry":true,"purpose":"assistant"})" << false << "";
        QTest::addRow("a null fence demand reads as absent")
            << "{" + session + R"(,"timestamp":1,"isRetry":false,"requiresStartupFence":null})" << true
            << "dictation";
        QTest::addRow("keys of later versions are ignored")
            << "{" + session + R"(,"timestamp":1,"isRetry":false,"keyboardTheme":"dark","x":null})" << true
            << "dictation";
        QTest::addRow("an unknown usage context still reads")
            << "{" + session + R"(,"timestamp":1,"isRetry":false,"usageContext":"holiday"})" << true
            << "dictation";
    }

    void startSignalReads() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(QString, purpose);
        const std::optional<CaptureStartSignal> start = decodeRecord<CaptureStartSignal>(json);
        QCOMPARE(start.has_value(), reads);
        if (start) {
            QCOMPARE(rawValue(start->resolvedPurpose()), purpose);
            QVERIFY(start->requiresStartupFence != true);
        }
    }

    void startSignalWritesItsFieldsInOrder() {
        CaptureStartSignal start;
        start.usageContext = QStringLiteral("onboarding_practice");
        start.sessionId = QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        start.timestamp = epoch.addMSecs(1500);
        start.textAfterCursor = QStringLiteral("after \"quoted\"\n");
        start.isRetry = true;
        start.purpose = KeyboardCapturePurpose::dictation;
        start.requiresStartupFence = false;
        const QByteArray expected =
            R"({"usageContext":"onboarding_practice",)" + session +
            ",\"timestamp\":1.5,\"textAfterCursor\":\"after \\\"quoted\\\"\\n\",\"isRetry\":true,"
            R"("purpose":"dictation","requiresStartupFence":false})";
        QCOMPARE(encodeRecord(start), expected);
        QCOMPARE(decodeRecord<CaptureStartSignal>(*encodeRecord(start)), start);

        CaptureStartSignal otherText = start;
        otherText.textAfterCursor = QStringLiteral("after");
        QVERIFY(otherText != start);
    }

    void stopAndCancelSignals() {
        const CaptureStopSignal stop{QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), epoch};
        const QByteArray twoKeys = "{" + session + R"(,"timestamp":0.0})";
        QCOMPARE(encodeRecord(stop), twoKeys);
        CaptureCancelSignal cancel{stop.sessionId, epoch, std::nullopt};
        QCOMPARE(encodeRecord(cancel), twoKeys);
        CaptureCancelSignal userCancel = cancel;
        userCancel.userInitiated = false;
        QVERIFY(cancel != userCancel); // an absent flag equals only an absent one
        QCOMPARE(decodeRecord<CaptureCancelSignal>(*encodeRecord(userCancel)), userCancel);
        QVERIFY(!decodeRecord<CaptureStopSignal>("{" + session + "}"));
    }

    void sessionStateReads_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addRow("session and status are enough")
            << "{" + session + R"(,"status":"processing"})" << true;
        QTest::addRow("a history status is no session status")
            << "{" + session + R"(,"status":"cancelled"})" << false;
        QTest::addRow("an unknown error code fails")
            << "{" + session + R"(,"status":"failed","errorCode":"tooLoud"})" << false;
        QTest::addRow("an incomplete late-refinement identity fails")
            << "{" + session + R"(,"status":"completed","backgroundRefinement":{"resultID":"r"}})" << false;
        QTest::addRow("a complete late-refinement identity reads")
            << "{" + session +
                   R"(,"status":"completed","backgroundRefinement":{"resultID":"r","accountID":"a",)"
                   R"("credentialGeneration":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"}})"
            << true;
    }

    void sessionStateReads() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QCOMPARE(decodeRecord<CaptureSessionState>(json).has_value(), reads);
    }

    void sessionStateWritesTheIdentityFirst() {
        CaptureSessionState state;
        state.sessionId = QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        state.status = CaptureSessionState::Status::failed;
        state.errorCode = CaptureSessionState::ErrorCode::processingCancelledNoRetry;
        const QByteArray expected =
            "{" + session + R"(,"status":"failed","errorCode":"processingCancelledNoRetry"})";
        QCOMPARE(encodeRecord(state), expected);
        state.backgroundRefinement =
            BackgroundRefinementIdentity{QStringLiteral("r"), QStringLiteral("a"), state.sessionId};
        const QByteArray identityFirst = R"({"backgroundRefinement":{"resultID":"r","accountID":"a",)"
                                         R"("credentialGeneration":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},)";
        QVERIFY(encodeRecord(state)->startsWith(identityFirst));
        QCOMPARE(decodeRecord<CaptureSessionState>(*encodeRecord(state)), state);
        QCOMPARE(state.resolvedPurpose(), KeyboardCapturePurpose::dictation);
    }

    void sessionStateWritesItsPurposeAfterTheRetryTarget() {
        CaptureSessionState state;
        state.sessionId = QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        state.status = CaptureSessionState::Status::failed;
        state.errorCode = CaptureSessionState::ErrorCode::rateLimited;
        state.errorDetail = QStringLiteral("d");
        state.retryTargetRecordID = state.sessionId;
        state.purpose = KeyboardCapturePurpose::dictation;
        state.echoSessionId = state.sessionId;
        const QByteArray expected =
            "{" + session +
            R"(,"status":"failed","errorCode":"rateLimited","errorDetail":"d",)"
            R"("retryTargetRecordID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","purpose":"dictation",)"
            R"("echoSessionId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})";
        QCOMPARE(encodeRecord(state), expected);
        QCOMPARE(decodeRecord<CaptureSessionState>(expected), state);
    }

    void historyStatusOfAFailure_data() {
        QTest::addColumn<CaptureSessionState::ErrorCode>("code");
        QTest::addColumn<QString>("status");
        QTest::addRow("a cancelled recording")
            << CaptureSessionState::ErrorCode::recordingCancelled << "cancelled";
        QTest::addRow("cancelled processing")
            << CaptureSessionState::ErrorCode::processingCancelled << "error";
        QTest::addRow("cancelled processing without retry")
            << CaptureSessionState::ErrorCode::processingCancelledNoRetry << "error";
        QTest::addRow("no speech") << CaptureSessionState::ErrorCode::noSpeechDetected << "error";
    }

    void historyStatusOfAFailure() {
        QFETCH(CaptureSessionState::ErrorCode, code);
        QFETCH(QString, status);
        QCOMPARE(CaptureSessionState::historyRecordStatus(code), status);
    }
};

ORVO_TEST_MAIN(tst_CaptureSignalRecords)
#include "tst_CaptureSignalRecords.moc"
