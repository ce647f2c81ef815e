#include "OverlaySessionDouble.h"

#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Views/RecordingOverlayViewModel.h>

using namespace OrvoKeyboardHelper;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)

namespace {

RecordingContextNoticePresentation notice() {
    return {{QUuid::createUuid(), QStringLiteral("Using Mic"), QStringLiteral("Using Mic"),
             RecordingContextNotice::Style::fallbackWarning},
            RecordingContextNoticePresentation::Phase::entering};
}

} // namespace

// What the overlay's views draw for a session: the rows above the pill, the pill's identity and width, and
// the texts of the cards, without a window.
class tst_RecordingOverlayViewModel : public QObject {
    Q_OBJECT

    OverlaySessionDouble session;

    void show(ContainerPhase container, bool withNotice = false) {
        OverlayPresentation presentation;
        presentation.container = container;
        if (withNotice)
            presentation.recordingContextNotice = notice();
        session.setOverlay(presentation);
    }

private Q_SLOTS:
    void modeIndicatorRow_data() {
        QTest::addColumn<ContainerPhase>("phase");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("withNotice");
        QTest::addColumn<bool>("shown");
        QTest::newRow("push-to-talk with the hint") << ContainerPhase::recording << true << false << true;
        QTest::newRow("push-to-talk, hint behind a notice")
            << ContainerPhase::recordingDictating << true << true << false;
        QTest::newRow("push-to-talk without the hint")
            << ContainerPhase::recording << false << false << false;
        QTest::newRow("translation") << ContainerPhase::recordingTranslation << false << true << true;
        QTest::newRow("editing a selection") << ContainerPhase::editingSelection << false << false << true;
        QTest::newRow("hands-free") << ContainerPhase::recordingHandsFree << true << false << false;
    }
    void modeIndicatorRow() {
        QFETCH(ContainerPhase, phase);
        QFETCH(bool, hint);
        QFETCH(bool, withNotice);
        session.hint = hint;
        session.indicator = RecordingModeIndicatorContent{QStringLiteral("globe"), QStringLiteral("French")};
        show(phase, withNotice);
        RecordingOverlayViewModel model(&session);
        QTEST(model.showsModeIndicator(), "shown");
        QCOMPARE(model.hasNotice(), withNotice);
        QCOMPARE(model.modeIndicatorWidth(), 140.0);
        session.indicator.reset();
        session.invalidateLayout();
        QVERIFY(!model.showsModeIndicator());
    }

    void pillFollowsThePhase_data() {
        QTest::addColumn<ContainerPhase>("phase");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("processingText");
        const QString thinking =
            TessimarCore::LocalizedStrings::localized(QStringLiteral("overlay.thinking"));
        QTest::newRow("hidden") << ContainerPhase::hidden << "none" << thinking;
        QTest::newRow("hover") << ContainerPhase::hover << "hover" << thinking;
        QTest::newRow("starting") << ContainerPhase::starting << "startup" << thinking;
        QTest::newRow("editing") << ContainerPhase::editingSelection << "pushToTalk" << thinking;
        QTest::newRow("translation") << ContainerPhase::recordingTranslation << "handsFree" << thinking;
        QTest::newRow("refining") << ContainerPhase::refining << "processing" << thinking;
        QTest::newRow("retrying") << ContainerPhase::retrying << "processing"
                                  << TessimarCore::LocalizedStrings::localized(
                                         QStringLiteral("overlay.retrying"));
    }
    void pillFollowsThePhase() {
        QFETCH(ContainerPhase, phase);
        show(phase);
        RecordingOverlayViewModel model(&session);
        QTEST(model.contentIdentity(), "identity");
        QTEST(model.processingText(), "processingText");
        QCOMPARE(model.phase(), int(phase));
    }

    void followsTheSessionAndOutlivesIt() {
        auto* gone = new OverlaySessionDouble;
        RecordingOverlayViewModel model(gone);
        QSignalSpy changed(&model, &RecordingOverlayViewModel::changed);
        OverlayPresentation presentation;
        presentation.container = ContainerPhase::recordingHandsFree;
        gone->recording = true;
        gone->elapsed = 45;
        gone->setOverlay(presentation);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.containerWidth(), 202.0);
        QCOMPARE(model.timeText(), QStringLiteral("0:45 / 10:00"));
        QCOMPARE(model.waveform()->audioLevel(), 0.6f);
        delete gone;
        QCOMPARE(model.timeText(), QString());
        QVERIFY(!model.showsRecordingTimeIndicator());
        model.cancelClicked();
        model.dismissClicked();
    }

    void alertTextsReplaceTheirPlaceholders() {
        QMap<QString, QString> metadata{{QStringLiteral("app"), QStringLiteral("Editor")}};
        TessimarCore::AlertContent alert(
            TessimarCore::AlertType::noNetwork, QStringLiteral("Cannot reach %app%"),
            QStringLiteral("%app% and %missing% stay"),
            {{QStringLiteral("ok"), QStringLiteral("common.dismiss"),
              TessimarCore::AlertButton::Style::secondary, TessimarCore::AlertAction::dismiss}},
            metadata);
        OverlayPresentation presentation;
        presentation.popup = PopupContent{alert};
        session.setOverlay(presentation);
        RecordingOverlayViewModel model(&session);
        QCOMPARE(model.popupKind(), QStringLiteral("alert"));
        QCOMPARE(model.popupTitle(), QStringLiteral("Cannot reach Editor"));
        QCOMPARE(model.popupDescription(), QStringLiteral("Editor and %missing% stay"));
        QCOMPARE(model.popupWidth(), 360.0);
        QCOMPARE(model.popupHeight(), 176.0);
        QCOMPARE(model.alertButtons().size(), 1);
        session.actions.clear();
        model.alertButtonClicked(0);
        model.alertButtonClicked(3);
        QCOMPARE(session.actions, QStringList{QStringLiteral("alert")});
    }

    void recoveryCardTitles_data() {
        QTest::addColumn<bool>("voiceEdit");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("title");
        QTest::newRow("clipboard, copy needed") << false << false << "overlay.clipboard.title";
        QTest::newRow("clipboard, copied") << false << true << "overlay.clipboard.autoCopied";
        QTest::newRow("voice edit, copy needed") << true << false << "overlay.voiceEditResult.title";
        QTest::newRow("voice edit, copied") << true << true << "overlay.clipboard.autoCopied";
    }
    void recoveryCardTitles() {
        QFETCH(bool, voiceEdit);
        QFETCH(bool, copied);
        QFETCH(QString, title);
        const ClipboardRecoveryState state =
            copied ? ClipboardRecoveryState::copied : ClipboardRecoveryState::needsCopy;
        OverlayPresentation presentation;
        presentation.popup =
            voiceEdit ? PopupContent::voiceCommandResult(state) : PopupContent::clipboardPrompt(state);
        session.text = QString();
        session.setOverlay(presentation);
        RecordingOverlayViewModel model(&session);
        QCOMPARE(model.popupTitle(), TessimarCore::LocalizedStrings::localized(title));
        QCOMPARE(model.recoveryCopied(), copied);
        QCOMPARE(model.popupDescription(), voiceEdit ? TessimarCore::LocalizedStrings::localized(
                                                           QStringLiteral("overlay.voiceEditResult.subtitle"))
                                                     : QString());
    }

    // A card whose dictation could not be kept keeps its title and copy button, and hands its note and the
    // note's height to the card with the size that makes room for it.
    void aRecoveryCardCarriesItsNotSavedNote() {
        const QString note = QStringLiteral("This dictation could not be saved.");
        OverlayPresentation presentation;
        presentation.popup =
            PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::needsCopy, note}};
        session.text = QString();
        session.setOverlay(presentation);
        RecordingOverlayViewModel model(&session);
        QCOMPARE(model.popupKind(), QStringLiteral("clipboardPrompt"));
        QCOMPARE(model.popupTitle(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("overlay.clipboard.title")));
        QCOMPARE(model.notSavedNote(), note);
        QCOMPARE(model.popup().value(QStringLiteral("notSavedNote")).toString(), note);
        QCOMPARE(model.popup().value(QStringLiteral("notSavedNoteHeight")).toDouble(), 36.0);
        QCOMPARE(model.popupHeight(), 98.0 + 9 + 36);
        presentation.popup = PopupContent::clipboardPrompt(ClipboardRecoveryState::needsCopy);
        session.setOverlay(presentation);
        RecordingOverlayViewModel kept(&session);
        QCOMPARE(kept.notSavedNote(), QString());
        QCOMPARE(kept.popupHeight(), 98.0);
    }
};

ORVO_TEST_MAIN(tst_RecordingOverlayViewModel)
#include "tst_RecordingOverlayViewModel.moc"
