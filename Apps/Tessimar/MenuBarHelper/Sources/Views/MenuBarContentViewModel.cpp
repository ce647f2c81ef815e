#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/RelativeTimeText.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QUuid>
#include <QVariantMap>

#include <Views/MenuBarContentViewModel.h>
#include <Views/StatItem.h>

namespace OrvoKeyboardHelper {
namespace {

using TessimarCore::LocalizedStrings;
using Command = OrvoKeyboard::MainAppLaunchCommand::Command;

QVariantMap tileMap(const StatItem& tile) {
    QVariantList parts;
    for (const auto& part : tile.numberRow())
        parts.append(
            QVariantMap{{QStringLiteral("text"), part.value}, {QStringLiteral("isUnit"), part.isUnit}});
    return {{QStringLiteral("parts"), parts},
            {QStringLiteral("spacing"), tile.numberRowSpacing()},
            {QStringLiteral("label"), tile.label},
            {QStringLiteral("accent"), tile.valueColor == StatItem::ValueColor::accent}};
}

} // namespace

MenuBarContentViewModel::MenuBarContentViewModel(PopoverSession& session, MenuBarActions actions,
                                                 QObject* parent)
    : QObject(parent)
    , m_session(&session)
    , m_actions(std::move(actions)) {
    m_relativeTimeTimer.setInterval(relativeTimeInterval);
    connect(&m_relativeTimeTimer, &QTimer::timeout, this, &MenuBarContentViewModel::refreshTimeAgo);
    connect(&session, &PopoverSession::lastSuccessfulTranscriptionChanged, this,
            &MenuBarContentViewModel::transcriptionDidChange);
    connect(&session, &PopoverSession::showsMainAppInDockChanged, this,
            &MenuBarContentViewModel::footerChanged);
    connect(&session, &PopoverSession::recordingAudioRecoveryActionChanged, this,
            &MenuBarContentViewModel::recoveryChanged);
    connect(&session, &PopoverSession::countersChanged, this, &MenuBarContentViewModel::tilesChanged);
    transcriptionDidChange();
}

QString MenuBarContentViewModel::productName() const {
    return OrvoKeyboard::AppConfig::productName();
}

bool MenuBarContentViewModel::hasTranscription() const {
    return m_session && m_session->lastSuccessfulTranscription().has_value();
}

QString MenuBarContentViewModel::transcriptionText() const {
    if (!m_session || !m_session->lastSuccessfulTranscription())
        return {};
    return m_session->lastSuccessfulTranscription()->text;
}

QString MenuBarContentViewModel::footerTitle() const {
    const bool dock = !m_session || m_session->showsMainAppInDock();
    return text(dock ? QStringLiteral("popover.openDashboard") : QStringLiteral("popover.openMainWindow"));
}

QString MenuBarContentViewModel::footerSymbol() const {
    const bool dock = !m_session || m_session->showsMainAppInDock();
    return dock ? QStringLiteral("rectangle.3.group") : QStringLiteral("macwindow");
}

bool MenuBarContentViewModel::showsRecoveryRow() const {
    return m_session && m_session->recordingAudioRecoveryAction().has_value();
}

QString MenuBarContentViewModel::recoveryTitle() const {
    return m_session ? recoveryTitle(m_session->recordingAudioRecoveryAction()) : QString();
}

QString MenuBarContentViewModel::recoveryTitle(const std::optional<RecoveryAction>& action) {
    if (!action)
        return {};
    switch (*action) {
    case RecoveryAction::restoreSystemAudio:
        return LocalizedStrings::localized(QStringLiteral("popover.audioRecovery.restore"));
    case RecoveryAction::reviewRecoveryEvidence:
    case RecoveryAction::reviewRecoveryCapacity:
        return LocalizedStrings::localized(QStringLiteral("popover.audioRecovery.review"));
    case RecoveryAction::restartOrvoAudio:
        return LocalizedStrings::localized(QStringLiteral("popover.audioRecovery.restart"));
    }
    return {};
}

QVariantList MenuBarContentViewModel::tiles() const {
    if (!m_session)
        return {};
    QVariantList maps;
    for (const StatItem& tile : StatItem::tiles(m_session->totalRecordingMinutes(),
                                                m_session->totalWordCount(), m_session->timeSavedMinutes()))
        maps.append(tileMap(tile));
    return maps;
}

QString
MenuBarContentViewModel::timeAgoString(const std::optional<LastSuccessfulTranscription>& transcription,
                                       const QDateTime& now) {
    if (!transcription || !transcription->createdAt.isValid())
        return LocalizedStrings::localized(QStringLiteral("popover.justNow"));
    return OrvoKeyboard::RelativeTimeText::forAge(transcription->createdAt.secsTo(now));
}

QString MenuBarContentViewModel::text(const QString& key) const {
    return LocalizedStrings::localized(key);
}

void MenuBarContentViewModel::open(Command command) {
    m_actions.openMainApp(OrvoKeyboard::MainAppLaunchCommand{QUuid::createUuid(), command,
                                                             QStringLiteral("menu_bar"), m_actions.now()});
}

void MenuBarContentViewModel::openFromHeader() {
    open(Command::showMainWindow);
}

void MenuBarContentViewModel::openFromFooter() {
    const bool dock = !m_session || m_session->showsMainAppInDock();
    open(dock ? Command::showDashboard : Command::showMainWindow);
}

void MenuBarContentViewModel::copyTranscription() {
    if (!m_actions.copyLastSuccessfulTranscription())
        return;
    setCopied(true);
    // Each copy ends its own confirmation; a later copy cancels none.
    CommonKit::launch(this, [model = QPointer<MenuBarContentViewModel>(this),
                             sleep = m_actions.sleep](CommonKit::CancellationToken token) {
        return endCopiedAfterPause(model, sleep, std::move(token));
    });
}

QCoro::Task<> MenuBarContentViewModel::endCopiedAfterPause(QPointer<MenuBarContentViewModel> model,
                                                           MenuBarActions::Sleep sleep,
                                                           CommonKit::CancellationToken token) {
    try {
        co_await sleep(copiedDuration, token);
    } catch (...) {
        // A pause that ended early ends the confirmation all the same.
    }
    if (model)
        model->setCopied(false);
}

void MenuBarContentViewModel::requestQuit() {
    setAlerts(true, m_showAudioRecoveryEvidenceConfirmation, m_showAudioRecoveryCapacityReview);
}

void MenuBarContentViewModel::recoveryRowClicked() {
    if (!m_session)
        return;
    const std::optional<RecoveryAction> action = m_session->recordingAudioRecoveryAction();
    if (action == RecoveryAction::reviewRecoveryEvidence)
        setAlerts(m_showQuitConfirmation, true, m_showAudioRecoveryCapacityReview);
    else if (action == RecoveryAction::reviewRecoveryCapacity)
        setAlerts(m_showQuitConfirmation, m_showAudioRecoveryEvidenceConfirmation, true);
    else
        m_session->performRecordingAudioRecoveryAction();
}

void MenuBarContentViewModel::answerAlert(const QString& answer) {
    // The view shows one alert at a time, in this order.
    const bool quit = m_showQuitConfirmation;
    const bool evidence = !quit && m_showAudioRecoveryEvidenceConfirmation;
    const bool capacity = !quit && !evidence && m_showAudioRecoveryCapacityReview;
    setAlerts(false, m_showAudioRecoveryEvidenceConfirmation && !evidence,
              m_showAudioRecoveryCapacityReview && !capacity);
    if (quit && answer == QLatin1String("quit"))
        m_actions.quit();
    else if ((evidence || capacity) && answer == QLatin1String("openSettings"))
        m_actions.openSoundSettings();
    else if (evidence && answer == QLatin1String("reset") && m_session)
        m_session->discardBlockedRecordingAudioRecoveryEvidence();
}

void MenuBarContentViewModel::dismissAlerts() {
    setAlerts(false, false, false);
}

void MenuBarContentViewModel::statisticsRowAppeared() {
    if (m_session)
        m_session->reloadCounters();
}

void MenuBarContentViewModel::refreshTimeAgo() {
    const QString value =
        timeAgoString(m_session ? m_session->lastSuccessfulTranscription() : std::nullopt, m_actions.now());
    if (value == m_timeAgo)
        return;
    m_timeAgo = value;
    Q_EMIT timeAgoChanged();
}

void MenuBarContentViewModel::setCopied(bool copied) {
    if (copied == m_isCopied)
        return;
    m_isCopied = copied;
    Q_EMIT isCopiedChanged();
}

void MenuBarContentViewModel::setAlerts(bool quit, bool evidence, bool capacity) {
    if (quit == m_showQuitConfirmation && evidence == m_showAudioRecoveryEvidenceConfirmation &&
        capacity == m_showAudioRecoveryCapacityReview)
        return;
    m_showQuitConfirmation = quit;
    m_showAudioRecoveryEvidenceConfirmation = evidence;
    m_showAudioRecoveryCapacityReview = capacity;
    Q_EMIT alertsChanged();
}

void MenuBarContentViewModel::transcriptionDidChange() {
    // The section's timeline starts when the section is built, and stops with it.
    if (hasTranscription())
        m_relativeTimeTimer.start();
    else
        m_relativeTimeTimer.stop();
    refreshTimeAgo();
    Q_EMIT transcriptionChanged();
}

} // namespace OrvoKeyboardHelper
