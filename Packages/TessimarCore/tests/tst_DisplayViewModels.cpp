#include <TessimarCore/UI/TranscriptionDisplayViewModel.h>
#include <TessimarCore/UI/WaveformViewModel.h>
#include <TestSupport/TestMain.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <cmath>

using namespace TessimarCore;

class tst_DisplayViewModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsWordsAndCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("words");
        QTest::addColumn<qsizetype>("characters");
        QTest::newRow("padded words") << "  abc   defgh  " << qsizetype(2) << qsizetype(15);
        QTest::newRow("line breaks only") << "\n\n\r\n" << qsizetype(0) << qsizetype(3);
        QTest::newRow("emoji and accents")
            << QStringLiteral("caf\u00e9 \U0001F44D\U0001F3FD") << qsizetype(2) << qsizetype(6);
        QTest::newRow("empty") << "" << qsizetype(0) << qsizetype(0);
    }

    void countsWordsAndCharacters() {
        QFETCH(QString, text);
        QFETCH(qsizetype, words);
        QFETCH(qsizetype, characters);
        QCOMPARE(TranscriptionDisplayViewModel::wordCount(text), words);
        QCOMPARE(TranscriptionDisplayViewModel::characterCount(text), characters);
    }

    void placeholderCursorAndCountLine() {
        TranscriptionDisplayViewModel model;
        QSignalSpy changes(&model, &TranscriptionDisplayViewModel::changed);
        model.setShowWordCount(true);
        model.setActive(true);
        QVERIFY(model.showsPlaceholder());
        QVERIFY(!model.showsCursor());    // no cursor without text
        QVERIFY(!model.showsCountLine()); // no count line without text
        model.setText(QStringLiteral("two words"));
        QVERIFY(model.showsCursor() && model.showsCountLine() && !model.showsPlaceholder());
        QCOMPARE(model.countText(), QStringLiteral("2 words, 9 characters"));
        model.setActive(false);
        QVERIFY(!model.showsCursor());
        const int count = int(changes.count());
        model.setText(QStringLiteral("two words"));
        QCOMPARE(int(changes.count()), count); // equal values notify nothing
        QCOMPARE(model.maxHeight(), -1.0);
    }

    // The thin views load from the library's resources with their models and size themselves by them.
    void viewsLoadWithTheirModels() {
        TranscriptionDisplayViewModel transcript;
        transcript.setText(QStringLiteral("two words"));
        transcript.setActive(true);
        transcript.setShowWordCount(true);
        WaveformViewModel waveform;
        waveform.setBarCount(5);
        waveform.setAudioLevel(0.5f);
        QQmlEngine engine;
        const std::vector<std::pair<QString, QObject*>> views{
            {QStringLiteral("TranscriptionDisplayView.qml"), &transcript},
            {QStringLiteral("CompactTranscriptionView.qml"), &transcript},
            {QStringLiteral("WaveformView.qml"), &waveform},
        };
        for (const auto& [file, model] : views) {
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/TessimarCore/") + file));
            QVERIFY2(component.isReady(), qPrintable(file + QLatin1Char(' ') + component.errorString()));
            std::unique_ptr<QObject> view(component.createWithInitialProperties(
                {{QStringLiteral("model"), QVariant::fromValue(model)}}));
            QVERIFY2(view, qPrintable(file + QLatin1Char(' ') + component.errorString()));
            QVERIFY(view->property("implicitWidth").toDouble() > 0);
            QVERIFY(view->property("implicitHeight").toDouble() > 0);
        }
    }

    void waveformGlidesToEachTarget() {
        double now = 100;
        WaveformViewModel model(nullptr, [&] { return now; });
        model.setBarCount(5);
        QCOMPARE(model.levelsAt(), QList<qreal>(5, 0.0));
        model.setAudioLevel(1.0f);
        QCOMPARE(model.levelsAt(now), QList<qreal>(5, 0.0)); // the glide starts where the bars were
        const QList<qreal> target{0.6, 0.8, 1.0, 0.8, 0.6};
        const QList<qreal> halfway = model.levelsAt(now + 1.0 / 60);
        for (int i = 0; i < 5; ++i)
            QVERIFY(std::fabs(halfway[i] - target[i] / 2) < 1e-9);
        QCOMPARE(model.levelsAt(now + 1), target);

        model.setSpectralResiduals(QList<float>{0.9f, 0.9f, -0.9f, -0.9f, -0.9f});
        now += 1;
        const QList<qreal> shaped = model.levelsAt(now + 1);
        QVERIFY(shaped[0] > shaped[4]);
        model.setReduceMotion(true);
        QCOMPARE(model.levelsAt(now), target); // the plain envelope, residuals ignored
        model.setBarCount(0);
        QVERIFY(model.levelsAt().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_DisplayViewModels)
#include "tst_DisplayViewModels.moc"
