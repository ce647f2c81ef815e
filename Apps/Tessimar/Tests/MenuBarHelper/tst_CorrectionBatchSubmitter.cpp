#include <CommonKit/BundleInfo.h>
#include <TestSupport/TestMain.h>

#include <Services/CorrectionBatchSubmitter.h>

using namespace OrvoKeyboardHelper;

Q_DECLARE_METATYPE(std::optional<QString>)

// The submitter carries the program's version, or none when the program names no version.
class tst_CorrectionBatchSubmitter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clientVersion_data() {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addRow("the program's version") << "2.4.0" << std::optional(QStringLiteral("2.4.0"));
        QTest::addRow("no version") << "" << std::optional<QString>();
    }
    void clientVersion() {
        QFETCH(QString, shortVersion);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.submitter"), shortVersion, QStringLiteral("1"), {}});
        QTEST(CorrectionBatchSubmitter::defaultClientVersion(), "expected");
    }
};

ORVO_TEST_MAIN(tst_CorrectionBatchSubmitter)
#include "tst_CorrectionBatchSubmitter.moc"
