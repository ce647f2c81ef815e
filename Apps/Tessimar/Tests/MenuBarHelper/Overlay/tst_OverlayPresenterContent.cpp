#include "SessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/ProcessingAttempts.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using TessimarCore::TranslationLanguage;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::ErrorPopupActionKind)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayErrorPromptAction)

namespace {

enum class Material { none, beingWritten, present };

QString text(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QString::fromLatin1(key));
}

} // namespace

Q_DECLARE_METATYPE(Material)

// What the session hands the overlay to draw beside the presentation: the mode row above the pill, the
// error prompt derived from live state, and the alert buttons it passes on.
class tst_OverlayPresenterContent : public QObject {
    Q_OBJECT

    std::unique_ptr<MenuBarAppState> session;

    // Drives the session's machine to `state` and waits until the session observed it, then sets the
    // error's popup action, stored message and retry material as a test row gives them.
    void raise(DrivenState state, ErrorPopupActionKind action, const std::optional<QString>& stored,
               Material material) {
        MachineDriver driver(session->stateMachine());
        driver.driveTo(state);
        QTRY_COMPARE(session->lastObservedState(), session->stateMachine().state());
        session->overlayPresenter().setErrorPopupAction(action);
        session->setErrorMessage(stored);
        session->dictation().setProcessingCancelRetryPending(material == Material::beingWritten);
        session->dictation().setPendingRefineResult(std::nullopt);
        session->dictation().setHasSuccessfulTranscription(false);
        if (material == Material::present)
            session->dictation().setPendingRefineResult(QStringLiteral("kept text"));
    }

private Q_SLOTS:
    void init() { session = makeSession(); }
    void cleanup() {
        session.reset();
        drainEvents();
    }

    void modeIndicatorByPhase_data() {
        QTest::addColumn<ContainerPhase>("container");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("label");
        const QString handsFree = QStringLiteral("Press Right Ctrl + Space for hands-free");
        QTest::newRow("hold to talk") << ContainerPhase::recording << false << QString() << QString();
        QTest::newRow("hold to talk with the hint")
            << ContainerPhase::recording << true << "lightbulb.min" << handsFree;
        QTest::newRow("dictating with the hint")
            << ContainerPhase::recordingDictating << true << "lightbulb.min" << handsFree;
        QTest::newRow("editing a selection") << ContainerPhase::editingSelection << false << "wand.and.stars"
                                             << "Editing selection";
        QTest::newRow("translating") << ContainerPhase::recordingTranslation << false << "globe"
                                     << QStringLiteral("Translating to Français");
        QTest::newRow("hands-free with the flag up")
            << ContainerPhase::recordingHandsFree << true << QString() << QString();
        QTest::newRow("processing") << ContainerPhase::transcribing << true << QString() << QString();
    }
    void modeIndicatorByPhase() {
        QFETCH(ContainerPhase, container);
        QFETCH(bool, hint);
        QFETCH(QString, icon);
        QFETCH(QString, label);
        session->setTranslationLanguage(TranslationLanguage::french());
        session->overlayPresenter().handsFreeHint().setShown(hint);
        session->overlayPresenter().setContainer(container);
        const auto content = session->overlayPresenter().recordingModeIndicatorContent();
        QCOMPARE(content.has_value(), !icon.isEmpty());
        if (content) {
            QCOMPARE(content->icon, icon);
            QCOMPARE(content->text, label);
        }
    }

    void errorPromptFollowsTheSession_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<ErrorPopupActionKind>("action");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<Material>("material");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<OverlayErrorPromptAction>("button");
        using A = ErrorPopupActionKind;
        using B = OverlayErrorPromptAction;
        const std::optional<QString> none;
        const std::optional<QString> stored = QStringLiteral("Stored text");
        const QString recoverable = text("overlay.recoverableInput.title");
        const QString retryDescription = text("overlay.recoverableInput.retryDescription");
        const QString generic = text("error.popup.title");
        QTest::newRow("cancelled, material being written")
            << DrivenState::processingCancelled << A::retry << stored << Material::beingWritten << recoverable
            << retryDescription << B::retry;
        QTest::newRow("cancelled, material present")
            << DrivenState::processingCancelled << A::retry << none << Material::present << recoverable
            << retryDescription << B::retry;
        QTest::newRow("cancelled, nothing to retry")
            << DrivenState::processingCancelled << A::retry << none << Material::none << recoverable
            << retryDescription << B::recordAgain;
        QTest::newRow("cancelled, dismiss only") << DrivenState::processingCancelled << A::dismiss << stored
                                                 << Material::present << generic << *stored << B::dismiss;
        QTest::newRow("cancelled, dismiss without a message")
            << DrivenState::processingCancelled << A::dismiss << none << Material::none << generic
            << text("error.processingCancelled") << B::dismiss;
        QTest::newRow("failed transcription shows its own text")
            << DrivenState::failure << A::dismiss << stored << Material::none << generic << "broken"
            << B::dismiss;
        QTest::newRow("machine already back to idle shows the generic text")
            << DrivenState::idle << A::retry << stored << Material::present << generic
            << text("error.popup.description") << B::retry;
    }
    void errorPromptFollowsTheSession() {
        QFETCH(DrivenState, state);
        QFETCH(ErrorPopupActionKind, action);
        QFETCH(std::optional<QString>, stored);
        QFETCH(Material, material);
        raise(state, action, stored, material);
        const OverlayErrorPromptContent content =
            session->overlayPresenter().errorPromptContent(QStringLiteral("popup message"));
        QTEST(content.title, "title");
        QTEST(content.description, "description");
        QTEST(content.actionKind, "button");
        // The popup's message changes nothing.
        QCOMPARE(session->overlayPresenter().errorPromptContent(QString()), content);
    }

    // With the machine idle, the popup of a dictation that could not be kept says what it was raised
    // with; any other popup, such as one raised with a failure's own words, gets the generic text.
    void onlyTheUnkeptDictationsPopupShowsItsMessage() {
        raise(DrivenState::idle, ErrorPopupActionKind::dismiss, std::nullopt, Material::none);
        const QString deviceChanged = QStringLiteral("The audio device changed. Please try again.");
        const QString unkept = text("error.dictationNotSaved.diskFull");
        OverlayPresenter& presenter = session->overlayPresenter();
        presenter.setPopup(PopupContent::error(deviceChanged));
        QCOMPARE(presenter.errorPromptContent(deviceChanged).description, text("error.popup.description"));
        presenter.setPopup(PopupContent::unkeptDictation(unkept));
        QCOMPARE(presenter.errorPromptContent(unkept).description, unkept);
        QCOMPARE(presenter.errorPromptContent(unkept).title, text("error.popup.title"));
        // A card measured with another message is not that popup.
        QCOMPARE(presenter.errorPromptContent(deviceChanged).description, text("error.popup.description"));
    }

    // Nothing to retry offers a new recording until the material arrives; the same session then offers
    // the retry, and the open prompt is measured again.
    void materialArrivingTurnsRecordAgainIntoRetry() {
        raise(DrivenState::processingCancelled, ErrorPopupActionKind::retry, std::nullopt, Material::none);
        session->overlayPresenter().setPopup(PopupContent{PopupContent::Error{QStringLiteral("x")}});
        int measured = 0;
        session->overlayPresenter().setOnOverlayLayoutInvalidated([&] { ++measured; });
        QCOMPARE(session->overlayPresenter().errorPromptContent({}).actionKind,
                 OverlayErrorPromptAction::recordAgain);
        session->dictation().setHasSuccessfulTranscription(true);
        session->dictation().transcript.original = QStringLiteral("kept");
        QCOMPARE(session->overlayPresenter().errorPromptContent({}).actionKind,
                 OverlayErrorPromptAction::retry);
        session->setErrorMessage(QString());
        QVERIFY(measured > 0);
        session->overlayPresenter().setOnOverlayLayoutInvalidated({});
    }

    // A pressed alert button reaches the session's alert manager, which closes the alert; the overlay's
    // popup goes with it.
    void alertButtonsReachTheAlertManager() {
        auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("overlay-content-alerts"));
        for (const QString& key : defaults->keys())
            defaults->removeObject(key);
        TessimarCore::AlertManager alerts(defaults);
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.alertManager = &alerts;
        session = makeSession(std::move(collaborators));
        alerts.show(TessimarCore::AlertType::transcriptionError);
        QVERIFY(session->overlayPresenter().overlay().popup &&
                session->overlayPresenter().overlay().popup->alert());
        QSignalSpy posted(&alerts, &TessimarCore::AlertManager::actionPosted);

        session->overlayPresenter().handleAlertAction(TessimarCore::AlertAction::retry);
        QCOMPARE(posted.count(), 1);
        QTRY_VERIFY(!alerts.activeAlert());
        QVERIFY(!session->overlayPresenter().overlay().popup);
        session.reset();
    }
};

ORVO_TEST_MAIN(tst_OverlayPresenterContent)
#include "tst_OverlayPresenterContent.moc"
