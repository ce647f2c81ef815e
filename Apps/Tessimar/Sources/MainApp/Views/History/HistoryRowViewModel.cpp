#include <CommonKit/UuidText.h>
#include <Shared/Models/HistoryCalendar.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QPointer>
#include <QRegularExpression>

#include <MainApp/Views/History/HistoryRowViewModel.h>

namespace OrvoKeyboard {

namespace {

QString rowText(const QString& key) {
    return TessimarCore::LocalizedStrings::localized(key);
}

QVariantList actionsToVariant(const QList<HistoryRowAction>& actions) {
    QVariantList list;
    for (const HistoryRowAction& action : actions)
        list.append(action.toVariant());
    return list;
}

} // namespace

HistoryRowViewModel::HistoryRowViewModel(std::shared_ptr<TranscriptionRecord> record, Sleep sleep,
                                         CopyText copyText, QObject* parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_id(m_record->id)
    , m_sleep(std::move(sleep))
    , m_copyText(std::move(copyText)) {}

void HistoryRowViewModel::viewDisappeared() {
    if (m_views > 0 && --m_views == 0)
        Q_EMIT lastViewDisappeared();
}

HistoryRowViewModel::~HistoryRowViewModel() {
    for (const CommonKit::TaskHandle& wait : std::as_const(m_waits))
        wait.cancel();
}

void HistoryRowViewModel::setRecord(std::shared_ptr<TranscriptionRecord> record) {
    if (record == m_record)
        return;
    m_record = std::move(record);
    Q_EMIT recordChanged();
    Q_EMIT actionsChanged();
}

void HistoryRowViewModel::setPageState(const PageState& state) {
    if (state == m_page)
        return;
    m_page = state;
    changed();
}

void HistoryRowViewModel::setHovered(bool hovered) {
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    changed();
}

void HistoryRowViewModel::changed() {
    Q_EMIT stateChanged();
    Q_EMIT actionsChanged();
}

QString HistoryRowViewModel::recordIdText() const {
    return CommonKit::uuidText(m_id);
}

QString HistoryRowViewModel::timeText() const {
    return HistoryCalendar().formattedTime(*m_record);
}

QString HistoryRowViewModel::normalizedText(const QString& text) {
    // Every run of blank lines, also lines of spaces after an empty one, collapses into one break.
    static const QRegularExpression blankLines(QStringLiteral("\n(?:[ \t\f\v]*\n)+"));
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized.replace(blankLines, QStringLiteral("\n"));
    return normalized;
}

QString HistoryRowViewModel::text() const {
    return normalizedText(m_record->displayText());
}

bool HistoryRowViewModel::isFailed() const {
    return m_record->status.has_value();
}

bool HistoryRowViewModel::isCancelled() const {
    return m_record->isCancelled();
}

QString HistoryRowViewModel::textTone() const {
    if (!isFailed())
        return QStringLiteral("primary");
    return isCancelled() ? QStringLiteral("secondary") : QStringLiteral("orange");
}

bool HistoryRowViewModel::showsRetryHint() const {
    return isFailed() && !m_record->decryptedText().trimmed().isEmpty();
}

bool HistoryRowViewModel::canRetry() const {
    return m_record->canRetry();
}

bool HistoryRowViewModel::canRetryFromRecording() const {
    return m_record->canRetryFromRecording();
}

bool HistoryRowViewModel::canPlayHistoryAudio() const {
    return m_record->canPlayHistoryAudio();
}

bool HistoryRowViewModel::canDeleteRecording() const {
    return !isFailed() && m_record->audioFilename.has_value();
}

bool HistoryRowViewModel::shouldShowActionOverlay() const {
    return m_isHovered || m_isCopied || isRetrying() || isRecordingActive();
}

bool HistoryRowViewModel::showsPersistentRecordingAction() const {
    return isRecordingActive() && !m_isHovered && !m_isCopied && !isRetrying();
}

QString HistoryRowViewModel::background() const {
    if (isHighlighted())
        return QStringLiteral("highlight");
    if (isRecordingActive())
        return QStringLiteral("recording");
    if (m_isHovered)
        return QStringLiteral("hover");
    return QStringLiteral("clear");
}

QString HistoryRowViewModel::playbackName() const {
    return rowText(isRecordingPlaying() ? QStringLiteral("history.pauseRecording")
                                        : QStringLiteral("history.playRecording"));
}

QString HistoryRowViewModel::localized(const QString& key) const {
    return rowText(key);
}

HistoryRowAction HistoryRowViewModel::entry(const QString& action, const QString& titleKey,
                                            const QString& symbol) const {
    return {action, rowText(titleKey), {}, symbol};
}

HistoryRowAction HistoryRowViewModel::copyButton() const {
    HistoryRowAction copy =
        m_isCopied
            ? entry(QStringLiteral("copy"), QStringLiteral("action.copied"), QStringLiteral("checkmark"))
            : entry(QStringLiteral("copy"), QStringLiteral("action.copy"), QStringLiteral("doc.on.doc"));
    if (m_isCopied)
        copy.tint = QStringLiteral("green");
    return copy;
}

HistoryRowAction HistoryRowViewModel::retryButton() const {
    HistoryRowAction retry =
        entry(QStringLiteral("retry"),
              canRetry() ? QStringLiteral("action.retry") : QStringLiteral("error.noRecording"),
              QStringLiteral("arrow.clockwise"));
    retry.accessibleName = rowText(QStringLiteral("action.retry"));
    retry.busy = isRetrying();
    retry.enabled = canRetry() && !isRetrying();
    return retry;
}

HistoryRowAction HistoryRowViewModel::playbackButton() const {
    HistoryRowAction play{QStringLiteral("play"),
                          playbackName(),
                          {},
                          isRecordingPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")};
    play.tint = isRecordingActive() ? QStringLiteral("primary") : QStringLiteral("secondary");
    play.busy = isRecordingLoading();
    play.enabled = !isRecordingLoading();
    return play;
}

QList<HistoryRowAction> HistoryRowViewModel::hoverActions() const {
    const HistoryRowAction more =
        entry(QStringLiteral("more"), QStringLiteral("common.more"), QStringLiteral("ellipsis"));
    if (showsPersistentRecordingAction())
        return {playbackButton()};
    QList<HistoryRowAction> actions;
    if (!isFailed())
        actions.append(copyButton());
    else if (canRetry() || isRetrying())
        actions.append(retryButton());
    actions.append(
        entry(QStringLiteral("feedback"), QStringLiteral("action.feedback"), QStringLiteral("text.bubble")));
    if (canPlayHistoryAudio())
        actions.append(playbackButton());
    actions.append(more);
    return actions;
}

QList<HistoryRowAction> HistoryRowViewModel::moreMenuActions() const {
    QList<HistoryRowAction> actions{entry(
        QStringLiteral("viewDetails"), QStringLiteral("history.viewFullOutput"), QStringLiteral("doc.text"))};
    if (!isFailed() && canRetryFromRecording()) {
        HistoryRowAction retry =
            entry(QStringLiteral("retryFromRecording"), QStringLiteral("history.retryFromRecording"),
                  QStringLiteral("arrow.clockwise"));
        retry.enabled = !isRetrying();
        actions.append(retry);
    }
    actions.append(HistoryRowAction::divider());
    actions.append(deletionActions());
    return actions;
}

QList<HistoryRowAction> HistoryRowViewModel::deletionActions() const {
    QList<HistoryRowAction> actions;
    if (canDeleteRecording()) {
        HistoryRowAction deleteRecording =
            entry(QStringLiteral("deleteRecording"), QStringLiteral("history.deleteRecording"),
                  QStringLiteral("waveform"));
        deleteRecording.destructive = true;
        actions.append(deleteRecording);
    }
    HistoryRowAction remove =
        entry(QStringLiteral("delete"), QStringLiteral("action.delete"), QStringLiteral("trash"));
    remove.destructive = true;
    actions.append(remove);
    return actions;
}

QList<HistoryRowAction> HistoryRowViewModel::contextMenuActions() const {
    QList<HistoryRowAction> actions{entry(
        QStringLiteral("viewDetails"), QStringLiteral("history.viewFullOutput"), QStringLiteral("doc.text"))};
    if (canPlayHistoryAudio())
        actions.append(isRecordingPlaying()
                           ? entry(QStringLiteral("play"), QStringLiteral("history.pauseRecording"),
                                   QStringLiteral("pause.circle"))
                           : entry(QStringLiteral("play"), QStringLiteral("history.playRecording"),
                                   QStringLiteral("play.circle")));
    if (!isFailed())
        actions.append(
            entry(QStringLiteral("copy"), QStringLiteral("action.copy"), QStringLiteral("doc.on.doc")));
    actions.append(
        entry(QStringLiteral("feedback"), QStringLiteral("action.feedback"), QStringLiteral("text.bubble")));
    if (isFailed()) {
        HistoryRowAction retry =
            entry(QStringLiteral("retry"), QStringLiteral("action.retry"), QStringLiteral("arrow.clockwise"));
        retry.enabled = canRetry() && !isRetrying();
        actions.append(retry);
    } else if (canRetryFromRecording()) {
        HistoryRowAction retry =
            entry(QStringLiteral("retryFromRecording"), QStringLiteral("history.retryFromRecording"),
                  QStringLiteral("arrow.clockwise"));
        retry.enabled = !isRetrying();
        actions.append(retry);
    }
    actions.append(HistoryRowAction::divider());
    actions.append(deletionActions());
    return actions;
}

QVariantList HistoryRowViewModel::hoverActionsVariant() const {
    return actionsToVariant(hoverActions());
}

QVariantList HistoryRowViewModel::moreMenuActionsVariant() const {
    return actionsToVariant(moreMenuActions());
}

QVariantList HistoryRowViewModel::contextMenuActionsVariant() const {
    return actionsToVariant(contextMenuActions());
}

void HistoryRowViewModel::trigger(const QString& action) {
    if (action == QStringLiteral("copy")) {
        copyWithFeedback(m_record->displayText());
        return;
    }
    Q_EMIT actionRequested(m_id, action);
}

void HistoryRowViewModel::copyWithFeedback(const QString& copied) {
    m_copyText(copied);
    if (!m_isCopied) {
        m_isCopied = true;
        changed();
    }
    m_waits.append(CommonKit::launch(
        this, [sleep = m_sleep, self = QPointer(this)](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleep(copiedDuration, token);
            } catch (const CommonKit::CancelledError&) {
            }
            if (self && self->m_isCopied) {
                self->m_isCopied = false;
                self->changed();
            }
        }));
}

} // namespace OrvoKeyboard
