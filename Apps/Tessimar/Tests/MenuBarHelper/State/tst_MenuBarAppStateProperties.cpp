#include "SessionFixture.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/DictationEditSelection.h>
#include <functional>

using namespace OrvoKeyboardHelper;
using TessimarCore::TranslationLanguage;

using Write = std::function<void(MenuBarAppState&)>;
Q_DECLARE_METATYPE(Write)

namespace {

TranslationLanguage renamed(TranslationLanguage language) {
    language.displayName = QStringLiteral("Another name");
    return language;
}

} // namespace

class tst_MenuBarAppStateProperties : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Testing::drainEvents(); }

    void freshSessionStartsWithTheInitialValues() {
        const auto session = Testing::makeSession();
        QCOMPARE(session->currentMode(), TessimarCore::OutputMode::direct);
        QVERIFY(session->showsMainAppInDock());
        QVERIFY(session->editSelection().allowsImplicitSelectionEdit());
        QVERIFY(session->lastObservedState().isIdle());
        QVERIFY(session->translationLanguage().isAutomatic());
        QCOMPARE(DictationEditSelection::maxEditSelectionTokens, 5000);
        QCOMPARE(session->stateMachine().sideEffects(),
                 static_cast<TessimarCore::AppStateMachineSideEffects*>(session.get()));
    }

    // Each write runs twice; the count is how many notifications the two writes made together.
    void notifiesOnlyWhenTheValueChanges_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<Write>("write");
        QTest::addColumn<int>("notifications");

        QTest::newRow("Boolean, same value twice")
            << QByteArray("isRecording") << Write([](MenuBarAppState& s) { s.setIsRecording(true); }) << 1;
        QTest::newRow("Boolean, initial value")
            << QByteArray("showsMainAppInDock")
            << Write([](MenuBarAppState& s) { s.setShowsMainAppInDock(true); }) << 0;
        QTest::newRow("integer") << QByteArray("totalWordCount")
                                 << Write([](MenuBarAppState& s) { s.setTotalWordCount(7); }) << 1;
        QTest::newRow("text") << QByteArray("transcribedText")
                              << Write([](MenuBarAppState& s) { s.setTranscribedText(QStringLiteral("hi")); })
                              << 1;
        QTest::newRow("optional text")
            << QByteArray("errorMessage")
            << Write([](MenuBarAppState& s) { s.setErrorMessage(QStringLiteral("Failed")); }) << 1;
        QTest::newRow("language, same id and another name")
            << QByteArray("translationLanguage") << Write([](MenuBarAppState& s) {
                   s.setTranslationLanguage(s.translationLanguage() == TranslationLanguage::english()
                                                ? renamed(TranslationLanguage::english())
                                                : TranslationLanguage::english());
               })
            << 1;
        QTest::newRow("recovery action")
            << QByteArray("recordingAudioRecoveryAction") << Write([](MenuBarAppState& s) {
                   s.recordingAudio().setRecoveryAction(
                       MenuBarAppState::RecordingAudioRecoveryAction::restoreSystemAudio);
               })
            << 1;
        QTest::newRow("state") << QByteArray("lastObservedState") << Write([](MenuBarAppState& s) {
            s.setLastObservedState(TessimarCore::AppState::Finishing{});
        }) << 1;
    }
    void notifiesOnlyWhenTheValueChanges() {
        QFETCH(QByteArray, property);
        QFETCH(Write, write);
        const auto session = Testing::makeSession();
        const QMetaProperty metaProperty =
            session->metaObject()->property(session->metaObject()->indexOfProperty(property.constData()));
        QVERIFY2(metaProperty.hasNotifySignal(), property.constData());
        QSignalSpy notified(session.get(), metaProperty.notifySignal());
        write(*session);
        write(*session);
        QTEST(int(notified.count()), "notifications");
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateProperties)
#include "tst_MenuBarAppStateProperties.moc"
