#pragma once

#include "OverlayGeometryAnimations.h"
#include "OverlayGeometryState.h"

#include <TessimarCore/UI/WaveformViewModel.h>

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <Models/OverlayPresentation.h>

namespace OrvoKeyboardHelper {

class OverlaySession;

// Everything the overlay's QML draws, derived from the session: the pill of each phase with its width,
// time display and processing text, the rows above it, and the popup cards with their sizes. The QML stays
// thin; clicks come back here and go to the session.
class RecordingOverlayViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int phase READ phase NOTIFY changed)
    Q_PROPERTY(QString contentIdentity READ contentIdentity NOTIFY changed)
    Q_PROPERTY(double containerWidth READ containerWidth NOTIFY changed)
    Q_PROPERTY(bool showsRecordingTimeIndicator READ showsRecordingTimeIndicator NOTIFY changed)
    Q_PROPERTY(bool showsHandsFreeCancel READ showsHandsFreeCancel NOTIFY changed)
    Q_PROPERTY(bool showsFinishButton READ showsFinishButton NOTIFY changed)
    Q_PROPERTY(bool timeIsRemaining READ timeIsRemaining NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool showsProcessingCancel READ showsProcessingCancel NOTIFY changed)
    Q_PROPERTY(QString processingText READ processingText NOTIFY changed)
    Q_PROPERTY(bool showsModeIndicator READ showsModeIndicator NOTIFY changed)
    Q_PROPERTY(QString modeIcon READ modeIcon NOTIFY changed)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(double modeIndicatorWidth READ modeIndicatorWidth NOTIFY changed)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool noticeIsWarning READ noticeIsWarning NOTIFY changed)
    Q_PROPERTY(int noticePhase READ noticePhase NOTIFY changed)
    Q_PROPERTY(double noticeWidth READ noticeWidth NOTIFY changed)
    Q_PROPERTY(double noticeHeight READ noticeHeight NOTIFY changed)
    Q_PROPERTY(QString popupKind READ popupKind NOTIFY changed)
    // What the current card shows, as one map (OverlayPopup.qml): a leaving card keeps the last one.
    Q_PROPERTY(QVariantMap popup READ popup NOTIFY changed)
    Q_PROPERTY(double popupWidth READ popupWidth NOTIFY changed)
    Q_PROPERTY(double popupHeight READ popupHeight NOTIFY changed)
    Q_PROPERTY(QString popupTitle READ popupTitle NOTIFY changed)
    Q_PROPERTY(QString popupDescription READ popupDescription NOTIFY changed)
    Q_PROPERTY(int errorAction READ errorAction NOTIFY changed)
    Q_PROPERTY(double errorTitleHeight READ errorTitleHeight NOTIFY changed)
    Q_PROPERTY(double errorDescriptionHeight READ errorDescriptionHeight NOTIFY changed)
    Q_PROPERTY(QVariantList alertButtons READ alertButtons NOTIFY changed)
    Q_PROPERTY(bool recoveryCopied READ recoveryCopied NOTIFY changed)
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY changed)
    Q_PROPERTY(double quotationHeight READ quotationHeight NOTIFY changed)
    Q_PROPERTY(QString notSavedNote READ notSavedNote NOTIFY changed)
    Q_PROPERTY(double resultBoxHeight READ resultBoxHeight NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    // Whether the change being shown may animate; it is announced before the change itself.
    Q_PROPERTY(bool animatesChanges READ animatesChanges NOTIFY animatesChangesChanged)
    // How the change being shown moves, each as OverlayAnimation::toVariantMap gives it; announced before
    // the change itself. The pill's width and starting scale, the cross-fade of its content, the
    // hands-free controls entering and leaving, and a popup coming or going with what it replaces.
    Q_PROPERTY(QVariantMap geometryAnimation READ geometryAnimation NOTIFY animationsChanged)
    Q_PROPERTY(QVariantMap contentAnimation READ contentAnimation NOTIFY animationsChanged)
    Q_PROPERTY(QVariantMap controlAnimation READ controlAnimation NOTIFY animationsChanged)
    Q_PROPERTY(QVariantMap popupAnimation READ popupAnimation NOTIFY animationsChanged)
    // The fixed animations, by name: "none", "processingCancel" (the processing cancel button, ease-in-out
    // 0.2 s), "cardInsertion" (ease-out 0.2 s), "cardRemoval" (ease-in 0.2 s), "hover" (an alert button's,
    // ease-in-out 0.2 s) and "glowSweep" (one sweep of the starting light, ease-in-out 0.5 s).
    Q_PROPERTY(QVariantMap motions READ motions CONSTANT)
    Q_PROPERTY(TessimarCore::WaveformViewModel* waveform READ waveform CONSTANT)

public:
    explicit RecordingOverlayViewModel(OverlaySession* session, QObject* parent = nullptr);

    int phase() const { return int(m_presentation.container); }
    // none, startup, hover, pushToTalk, handsFree or processing: a change replaces the pill's content.
    QString contentIdentity() const;
    double containerWidth() const;
    bool showsRecordingTimeIndicator() const;
    // The hands-free pill's cancel button (dimmed while dictating) and its finish button.
    bool showsHandsFreeCancel() const;
    bool showsFinishButton() const;
    bool timeIsRemaining() const;
    QString timeText() const;
    bool showsProcessingCancel() const;
    QString processingText() const;
    bool showsModeIndicator() const;
    QString modeIcon() const;
    QString modeText() const;
    double modeIndicatorWidth() const;
    bool hasNotice() const { return m_presentation.recordingContextNotice.has_value(); }
    QString noticeText() const;
    bool noticeIsWarning() const;
    // 0 entering, 1 readable, 2 exiting.
    int noticePhase() const;
    double noticeWidth() const;
    double noticeHeight() const;
    // "", "error", "hint", "alert", "clipboardPrompt" or "voiceCommandResult".
    QString popupKind() const;
    QVariantMap popup() const;
    double popupWidth() const;
    double popupHeight() const;
    QString popupTitle() const;
    QString popupDescription() const;
    // 0 retry, 1 record again, 2 dismiss.
    int errorAction() const;
    double errorTitleHeight() const;
    double errorDescriptionHeight() const;
    // {title, primary} per button of an alert.
    QVariantList alertButtons() const;
    bool recoveryCopied() const;
    QString transcribedText() const;
    double quotationHeight() const;
    // What a clipboard or voice-edit card says of a dictation that could not be kept; empty otherwise.
    QString notSavedNote() const;
    double resultBoxHeight() const;
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    bool animatesChanges() const { return m_animatesChanges; }
    // The geometry's inputs as drawn now, and how the last change of them moves.
    OverlayGeometryState geometryState() const;
    const OverlayGeometryAnimations& geometryAnimations() const { return m_geometryAnimations; }
    const OverlayAnimation& popupChangeAnimation() const { return m_popupAnimation; }
    QVariantMap geometryAnimation() const { return m_geometryAnimations.containerGeometry.toVariantMap(); }
    QVariantMap contentAnimation() const { return m_geometryAnimations.contentIdentity.toVariantMap(); }
    QVariantMap controlAnimation() const { return m_geometryAnimations.controlCollapse.toVariantMap(); }
    QVariantMap popupAnimation() const { return m_popupAnimation.toVariantMap(); }
    static QVariantMap motions();
    TessimarCore::WaveformViewModel* waveform() { return &m_waveform; }

    // The processing bar's fill (0 to 1) now.
    Q_INVOKABLE double processingProgress() const;
    Q_INVOKABLE double shimmerWidthFraction(const QString& text) const;
    Q_INVOKABLE double shimmerPhase(double elapsedSeconds) const;
    Q_INVOKABLE QString text(const QString& key) const;
    // A symbol's width at `pointSize`; 12-point wide for a name the icon set lacks.
    Q_INVOKABLE double symbolWidth(const QString& name, double pointSize) const;
    // A fresh copy button for a clipboard or voice-edit card, owned by the QML that asks. Its delayed
    // dismissal closes that card only: once the card has gone, or another popup took its place, it does
    // nothing (a newer error card keeps its Retry).
    Q_INVOKABLE QObject* newCopyButton();

    Q_INVOKABLE void handsFreeTapped();
    Q_INVOKABLE void cancelClicked();
    Q_INVOKABLE void finishClicked();
    Q_INVOKABLE void retryClicked();
    Q_INVOKABLE void dismissClicked();
    Q_INVOKABLE void alertButtonClicked(int index);

Q_SIGNALS:
    void changed();
    void animatesChangesChanged();
    void animationsChanged();

private:
    void refresh();
    void updateAnimations();
    QSizeF popupSize() const;

    QPointer<OverlaySession> m_session;
    OverlayPresentation m_presentation;
    // Counts the popups shown: each change of the popup, to another card or to none, is a new one.
    quint64 m_popupGeneration = 0;
    bool m_reduceMotion = false;
    bool m_animatesChanges = true;
    // What the view drew last, which the next change is measured against.
    OverlayGeometryState m_drawn;
    QString m_drawnPopupKind;
    OverlayGeometryAnimations m_geometryAnimations;
    OverlayAnimation m_popupAnimation;
    TessimarCore::WaveformViewModel m_waveform;
};

} // namespace OrvoKeyboardHelper
