#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using PulseTestSources::TimeMarker;

// The sweep tells how far into it any recording of it begins, at the rates a recorder delivers.
class tst_TimeMarker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsWhereTheAudioBegins_data() {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<double>("silenceBefore");
        QTest::addColumn<double>("sweepMissing");
        QTest::newRow("silence before the sweep, 48 kHz") << 48000 << 0.3 << 0.0;
        QTest::newRow("from the sweep's first sample, 16 kHz") << 16000 << 0.0 << 0.0;
        QTest::newRow("the sweep's first 80 ms lost, 48 kHz") << 48000 << 0.0 << 0.08;
        QTest::newRow("the sweep's first 1.96 s lost, 16 kHz") << 16000 << 0.0 << 1.96;
    }

    void findsWhereTheAudioBegins() {
        QFETCH(int, sampleRate);
        QFETCH(double, silenceBefore);
        QFETCH(double, sweepMissing);
        const std::vector<qint16> sweep = TimeMarker::samples(sampleRate, 4);
        std::vector<float> heard(std::size_t(silenceBefore * sampleRate), 0.0f);
        for (auto at = std::size_t(sweepMissing * sampleRate); at < sweep.size(); ++at)
            heard.push_back(float(sweep[at]) / 32768.0f);
        const std::optional<double> offset = TimeMarker::offsetAtStart(heard, sampleRate);
        QVERIFY(offset);
        // Within the 10 ms of a window's step.
        QVERIFY2(std::abs(*offset - (sweepMissing - silenceBefore)) < 0.01,
                 qPrintable(QString::number(*offset)));
    }

    void silenceHoldsNoSweep() {
        QVERIFY(!TimeMarker::offsetAtStart(std::vector<float>(48000, 0.0f), 48000));
        QVERIFY(!TimeMarker::offsetAtStart({}, 48000));
    }
};

ORVO_TEST_MAIN(tst_TimeMarker)
#include "tst_TimeMarker.moc"
