#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <Views/MenuBarActions.h>
#include <Views/PopoverSession.h>
#include <chrono>
#include <optional>

namespace OrvoKeyboardHelper {

// The popover's content: the last transcription with its copy button, the audio-recovery row with its two
// alerts, the statistics tiles, the header and footer that open the main program, and the quit
// confirmation. Everything shown is read from the session and follows its changes; every action is a call
// on the session or on the menu bar's actions. Main thread.
class MenuBarContentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(bool hasTranscription READ hasTranscription NOTIFY transcriptionChanged)
    Q_PROPERTY(QString transcriptionText READ transcriptionText NOTIFY transcriptionChanged)
    Q_PROPERTY(QString timeAgo READ timeAgo NOTIFY timeAgoChanged)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)
    Q_PROPERTY(QString footerTitle READ footerTitle NOTIFY footerChanged)
    Q_PROPERTY(QString footerSymbol READ footerSymbol NOTIFY footerChanged)
    Q_PROPERTY(bool showsRecoveryRow READ showsRecoveryRow NOTIFY recoveryChanged)
    Q_PROPERTY(QString recoveryTitle READ recoveryTitle NOTIFY recoveryChanged)
    Q_PROPERTY(bool showQuitConfirmation READ showQuitConfirmation NOTIFY alertsChanged)
    Q_PROPERTY(bool showAudioRecoveryEvidenceConfirmation READ showAudioRecoveryEvidenceConfirmation NOTIFY
                   alertsChanged)
    Q_PROPERTY(bool showAudioRecoveryCapacityReview READ showAudioRecoveryCapacityReview NOTIFY alertsChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)

public:
    using RecoveryAction = RecordingAudioRecoveryAction;

    static constexpr std::chrono::seconds relativeTimeInterval{60};
    static constexpr std::chrono::milliseconds copiedDuration{1500};

    // `actions` must carry openMainApp, quit, copyLastSuccessfulTranscription, openSoundSettings, now and
    // sleep.
    MenuBarContentViewModel(PopoverSession& session, MenuBarActions actions, QObject* parent = nullptr);

    QString productName() const;
    bool hasTranscription() const;
    QString transcriptionText() const;
    QString timeAgo() const { return m_timeAgo; }
    bool isCopied() const { return m_isCopied; }
    QString footerTitle() const;
    QString footerSymbol() const;
    bool showsRecoveryRow() const;
    QString recoveryTitle() const;
    bool showQuitConfirmation() const { return m_showQuitConfirmation; }
    bool showAudioRecoveryEvidenceConfirmation() const { return m_showAudioRecoveryEvidenceConfirmation; }
    bool showAudioRecoveryCapacityReview() const { return m_showAudioRecoveryCapacityReview; }
    // One map per tile: "parts" (maps of "text" and "isUnit"), "spacing", "label" and "accent".
    QVariantList tiles() const;

    // The age of `transcription` at `now`: "popover.justNow" without one and below a minute (a creation
    // in the future too), else the abbreviated relative time.
    static QString timeAgoString(const std::optional<LastSuccessfulTranscription>& transcription,
                                 const QDateTime& now);
    // The recovery row's title; empty without an action.
    static QString recoveryTitle(const std::optional<RecoveryAction>& action);

    // The text of a localisation key, for the view's fixed texts.
    Q_INVOKABLE QString text(const QString& key) const;

    // Header: the main window, always. Footer: the dashboard while the main program shows a Dock entry,
    // else the main window.
    Q_INVOKABLE void openFromHeader();
    Q_INVOKABLE void openFromFooter();
    Q_INVOKABLE void copyTranscription();
    Q_INVOKABLE void requestQuit();
    Q_INVOKABLE void recoveryRowClicked();
    // A button of the alert shown, by its answer: "quit" or "cancel" for the quit confirmation; "cancel",
    // "openSettings" or "reset" for the evidence alert; "ok" or "openSettings" for the capacity alert.
    // Each closes its alert.
    Q_INVOKABLE void answerAlert(const QString& answer);
    // The popover closed: an alert still shown goes with it, unanswered, and does not come back at the
    // next showing.
    void dismissAlerts();
    // The statistics row came on screen (each showing of the popover): the session reloads its counters.
    Q_INVOKABLE void statisticsRowAppeared();
    // One tick of the relative time: every minute while there is a transcription, and at each showing.
    Q_INVOKABLE void refreshTimeAgo();

Q_SIGNALS:
    void transcriptionChanged();
    void timeAgoChanged();
    void isCopiedChanged();
    void footerChanged();
    void recoveryChanged();
    void alertsChanged();
    void tilesChanged();

private:
    void open(OrvoKeyboard::MainAppLaunchCommand::Command command);
    void setCopied(bool copied);
    static QCoro::Task<> endCopiedAfterPause(QPointer<MenuBarContentViewModel> model,
                                             MenuBarActions::Sleep sleep, CommonKit::CancellationToken token);
    void setAlerts(bool quit, bool evidence, bool capacity);
    void transcriptionDidChange();

    QPointer<PopoverSession> m_session;
    MenuBarActions m_actions;
    QTimer m_relativeTimeTimer;
    QString m_timeAgo;
    bool m_isCopied = false;
    bool m_showQuitConfirmation = false;
    bool m_showAudioRecoveryEvidenceConfirmation = false;
    bool m_showAudioRecoveryCapacityReview = false;
};

} // namespace OrvoKeyboardHelper
