#include "ManualCaptureStopClock.h"

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TessimarCore::AudioCaptureStopReceipt;
using Authority = AudioCaptureStopReceipt::CompletionAuthority;

namespace {

enum class Receipt { none, alreadyComplete, completesAt1900, neverCompletes, abandonedThenConfirmed };

} // namespace

Q_DECLARE_METATYPE(Receipt)

class tst_RecordingOutputFinish : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // The output is finished only once the capture stop is confirmed; otherwise, and after a confirmed
    // stop of an abandoned start, the helper's replacement is asked for. Real receipts, waited for on a
    // clock the test moves.
    void finishDecision_data() {
        QTest::addColumn<Receipt>("receipt");
        QTest::addColumn<bool>("stopUnknown");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("errorLine");
        const QString late = QStringLiteral(
            "AUHAL cleanup did not confirm within the restart grace; requesting Helper restart");
        const QString abandoned =
            QStringLiteral("AUHAL start was abandoned; replacing Helper after confirmed cleanup");
        const QString unavailable =
            QStringLiteral("Capture stop receipt is unavailable; requesting Helper restart");
        QTest::newRow("no receipt, stop known")
            << Receipt::none << false << QStringList{"stopUnknown", "finishOutput"} << true << QString();
        QTest::newRow("no receipt, still capturing")
            << Receipt::none << true << QStringList{"stopUnknown", "restart"} << false << unavailable;
        QTest::newRow("receipt already complete")
            << Receipt::alreadyComplete << true << QStringList{"finishOutput"} << true << QString();
        QTest::newRow("completes at 1.9 s")
            << Receipt::completesAt1900 << true << QStringList{"finishOutput"} << true << QString();
        QTest::newRow("incomplete at 2 s")
            << Receipt::neverCompletes << false << QStringList{"restart"} << false << late;
        QTest::newRow("abandoned start, confirmed")
            << Receipt::abandonedThenConfirmed << false << QStringList{"finishOutput", "restart"} << true
            << abandoned;
    }
    void finishDecision() {
        QFETCH(Receipt, receipt);
        QFETCH(bool, stopUnknown);
        const auto log = TestSupport::CapturingLog::install();
        std::shared_ptr<AudioCaptureStopReceipt> stopReceipt;
        if (receipt != Receipt::none)
            stopReceipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
        if (receipt == Receipt::alreadyComplete)
            stopReceipt->complete(Authority::recorderLifecycle);
        if (receipt == Receipt::abandonedThenConfirmed) {
            stopReceipt->transferCompletionToAbandonedWorker();
            stopReceipt->complete(Authority::abandonedWorker);
        }

        const auto clock = std::make_shared<ManualCaptureStopClock>();
        QStringList calls;
        QCoro::Task<bool> decision = MenuBarAppState::finishRecordingOutputAfterCaptureStop(
            stopReceipt,
            [clock](std::shared_ptr<AudioCaptureStopReceipt> waited) {
                return MenuBarAppState::waitForCaptureStop(std::move(waited), 2s, clock);
            },
            [&calls, stopUnknown] {
                calls << QStringLiteral("stopUnknown");
                return stopUnknown;
            },
            [&calls]() -> QCoro::Task<> {
                calls << QStringLiteral("finishOutput");
                co_return;
            },
            [&calls] { calls << QStringLiteral("restart"); });

        if (receipt == Receipt::completesAt1900) {
            clock->advance(1900ms);
            QVERIFY(calls.isEmpty());
            stopReceipt->complete(Authority::recorderLifecycle);
            clock->advance(25ms);
        } else if (receipt == Receipt::neverCompletes) {
            clock->advance(1975ms);
            QVERIFY(calls.isEmpty()); // still waiting a poll before the grace ends
            clock->advance(25ms);
        }
        QCOMPARE(clock->sleeperCount(), std::size_t(0));
        QTEST(TestSupport::await(std::move(decision)), "finished");
        QTEST(calls, "calls");
        QFETCH(QString, errorLine);
        for (const QString& line :
             {QStringLiteral(
                  "AUHAL cleanup did not confirm within the restart grace; requesting Helper restart"),
              QStringLiteral("AUHAL start was abandoned; replacing Helper after confirmed cleanup"),
              QStringLiteral("Capture stop receipt is unavailable; requesting Helper restart")})
            QCOMPARE(log->count(line), line == errorLine ? 1 : 0);
    }
};

ORVO_TEST_MAIN(tst_RecordingOutputFinish)
#include "tst_RecordingOutputFinish.moc"
