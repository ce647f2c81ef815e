#include <Shared/OutputMute/RecordingOutputTimingOverride.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Duration = RecordingOutputTiming::Duration;

namespace {

QProcessEnvironment withDeadlines(const QByteArray& json) {
    QProcessEnvironment environment;
    environment.insert(RecordingOutputTimingOverride::environmentVariable, QString::fromUtf8(json));
    return environment;
}

} // namespace

// A development build's test may give the real helper's output protection longer deadlines; nothing else
// of its timing can be changed that way.
class tst_RecordingOutputTimingOverride : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applied_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Duration>("initial");
        QTest::addColumn<Duration>("postStart");
        QTest::addColumn<Duration>("callback");
        const RecordingOutputTiming defaults;
        const Duration initial = defaults.initialProtectionDeadline;
        const Duration postStart = defaults.postStartProtectionDeadline;
        const Duration callback = defaults.muteCallbackDeadline;
        QTest::addRow("the three deadlines")
            << QByteArray(R"({"initialProtectionDeadline":30000,"postStartProtectionDeadline":25000,)"
                          R"("muteCallbackDeadline":5000})")
            << Duration(30000) << Duration(25000) << Duration(5000);
        QTest::addRow("one deadline leaves the others")
            << QByteArray(R"({"initialProtectionDeadline":9000})") << Duration(9000) << postStart << callback;
        QTest::addRow("a hold is not a deadline")
            << QByteArray(R"({"conservativeRestoreHold":1,"initialProtectionDeadline":9000})")
            << Duration(9000) << postStart << callback;
        QTest::addRow("zero") << QByteArray(R"({"initialProtectionDeadline":0})") << initial << postStart
                              << callback;
        QTest::addRow("negative") << QByteArray(R"({"muteCallbackDeadline":-5})") << initial << postStart
                                  << callback;
        QTest::addRow("a fraction") << QByteArray(R"({"muteCallbackDeadline":2.5})") << initial << postStart
                                    << callback;
        QTest::addRow("longer than ten minutes")
            << QByteArray(R"({"initialProtectionDeadline":600001})") << initial << postStart << callback;
        QTest::addRow("text") << QByteArray(R"({"initialProtectionDeadline":"30000"})") << initial
                              << postStart << callback;
        QTest::addRow("not an object") << QByteArray("[30000]") << initial << postStart << callback;
        QTest::addRow("not JSON") << QByteArray("initialProtectionDeadline=30000") << initial << postStart
                                  << callback;
    }
    void applied() {
        QFETCH(QByteArray, json);
        const RecordingOutputTiming timing = RecordingOutputTimingOverride::applied({}, withDeadlines(json));
        QTEST(timing.initialProtectionDeadline, "initial");
        QTEST(timing.postStartProtectionDeadline, "postStart");
        QTEST(timing.muteCallbackDeadline, "callback");
        const RecordingOutputTiming defaults;
        QCOMPARE(timing.barrierPoll, defaults.barrierPoll);
        QCOMPARE(timing.conservativeRestoreHold, defaults.conservativeRestoreHold);
        QCOMPARE(timing.settlementDeadline, defaults.settlementDeadline);
    }

    void withoutTheVariableNothingChanges() {
        const RecordingOutputTiming timing =
            RecordingOutputTimingOverride::applied({}, QProcessEnvironment());
        QCOMPARE(timing.initialProtectionDeadline, RecordingOutputTiming{}.initialProtectionDeadline);
        QCOMPARE(timing.muteCallbackDeadline, RecordingOutputTiming{}.muteCallbackDeadline);
    }
};

ORVO_TEST_MAIN(tst_RecordingOutputTimingOverride)
#include "tst_RecordingOutputTimingOverride.moc"
