#include <CommonAuth/AuthError.h>
#include <CommonAuth/PowProgress.h>
#include <CommonAuth/PowSolver.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCryptographicHash>

using namespace CommonAuth;

class tst_PowSolver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheFirstNonce_data() {
        QTest::addColumn<int>("difficulty");
        QTest::addColumn<QString>("nonce");
        QTest::newRow("0") << 0 << "0";
        QTest::newRow("1") << 1 << "26";
        QTest::newRow("2") << 2 << "252";
        QTest::newRow("3") << 3 << "1322";
    }

    void findsTheFirstNonce() {
        QFETCH(int, difficulty);
        QFETCH(QString, nonce);
        PowSolver solver;
        QCOMPARE(TestSupport::await(solver.solve(QStringLiteral("abc"), difficulty)), nonce);
        // Checked against an independent digest.
        const QByteArray digest =
            QCryptographicHash::hash("abc" + nonce.toUtf8(), QCryptographicHash::Sha256).toHex();
        QVERIFY(digest.startsWith(QByteArray(difficulty, '0')));
    }

    void verifies() {
        QVERIFY(PowSolver::verify(QStringLiteral("abc"), QStringLiteral("252"), 2));
        QVERIFY(!PowSolver::verify(QStringLiteral("abc"), QStringLiteral("251"), 2));
        QVERIFY(PowSolver::sha256Hex("abc26").startsWith(QStringLiteral("0d56")));
    }

    void anImpossibleDifficultyTimesOut_data() {
        QTest::addColumn<double>("timeout");
        QTest::addColumn<int>("difficulty");
        QTest::newRow("above 64 digits") << 0.05 << 65;
        QTest::newRow("no time at all") << 0.0 << 64;
    }

    void anImpossibleDifficultyTimesOut() {
        QFETCH(double, timeout);
        QFETCH(int, difficulty);
        PowSolver solver(timeout);
        try {
            TestSupport::await(solver.solve(QStringLiteral("abc"), difficulty));
            QFAIL("solved");
        } catch (const AuthError& error) {
            QCOMPARE(error.kind(), AuthError::Kind::powTimeout);
        }
    }

    void cancellationEndsTheSearch() {
        PowSolver solver;
        CommonKit::CancellationSource cancel;
        auto search = solver.solve(QStringLiteral("abc"), 64, cancel.token());
        QTest::qWait(20);
        cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, TestSupport::await(std::move(search)));
    }

    void aNegativeDifficultyIsAnUnusableChallenge() {
        PowSolver solver;
        try {
            TestSupport::await(solver.solve(QStringLiteral("abc"), -1));
            QFAIL("solved");
        } catch (const AuthError& error) {
            QCOMPARE(error.kind(), AuthError::Kind::invalidResponse);
        }
    }

    void progressRate() {
        QCOMPARE(PowProgress(1000, 0.5).hashRate, 2000.0);
        QCOMPARE(PowProgress(1000, 0).hashRate, 0.0);
    }
};

ORVO_TEST_MAIN(tst_PowSolver)
#include "tst_PowSolver.moc"
