#include <CommonKit/Sleep.h>
#include <Shared/Views/HistoryAudioPlaybackControl.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <MainApp/Views/History/HistoryRecordDetailSheetViewModel.h>

namespace OrvoKeyboard {

namespace {

QString detailSheetText(const QString& key) {
    return TessimarCore::LocalizedStrings::localized(key);
}

} // namespace

HistoryRecordDetailSheetViewModel::HistoryRecordDetailSheetViewModel(HistoryRecordDetailContent content,
                                                                     Collaborators collaborators,
                                                                     QObject* parent)
    : QObject(parent)
    , m_content(std::move(content))
    , m_player(collaborators.player ? collaborators.player
                                    : &TessimarCore::HistoryAudioPlaybackController::shared())
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor))
    , m_copyText(collaborators.copyText ? std::move(collaborators.copyText)
                                        : CopyText([](const QString& text) {
                                              QClipboard* clipboard = QGuiApplication::clipboard();
                                              clipboard->clear();
                                              clipboard->setText(text);
                                          })) {
    if (m_content.audioFilename) {
        m_playback = new HistoryAudioPlaybackControl(
            *m_player, [] { return QDateTime::currentDateTimeUtc(); }, this);
        m_playback->setFilename(*m_content.audioFilename);
        m_playback->setEstimatedDurationText(m_content.duration);
        m_playback->setEstimatedDuration(m_content.durationSeconds);
    }
}

HistoryRecordDetailSheetViewModel::~HistoryRecordDetailSheetViewModel() {
    for (const CommonKit::TaskHandle& wait : std::as_const(m_waits))
        wait.cancel();
}

QString HistoryRecordDetailSheetViewModel::title() const {
    return detailSheetText(QStringLiteral("history.viewFullOutput"));
}

QString HistoryRecordDetailSheetViewModel::copyTitle() const {
    return detailSheetText(m_isCopied ? QStringLiteral("action.copied") : QStringLiteral("action.copy"));
}

QString HistoryRecordDetailSheetViewModel::doneTitle() const {
    return detailSheetText(QStringLiteral("common.done"));
}

QVariantList HistoryRecordDetailSheetViewModel::metadataItemsVariant() const {
    QVariantList items;
    for (const HistoryRecordDetailMetadataItem& item : metadataItems())
        items.append(QVariantMap{{QStringLiteral("id"), item.id},
                                 {QStringLiteral("icon"), item.icon.value_or(QString())},
                                 {QStringLiteral("text"), item.text}});
    return items;
}

void HistoryRecordDetailSheetViewModel::copyToClipboard() {
    m_copyText(m_content.text);
    if (!m_isCopied) {
        m_isCopied = true;
        Q_EMIT copiedChanged();
    }
    m_waits.append(CommonKit::launch(
        this, [sleep = m_sleep, self = QPointer(this)](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleep(copiedDuration, token);
            } catch (const CommonKit::CancelledError&) {
                co_return;
            }
            if (self && self->m_isCopied) {
                self->m_isCopied = false;
                Q_EMIT self->copiedChanged();
            }
        }));
}

void HistoryRecordDetailSheetViewModel::dismissed() {
    if (m_content.audioFilename && m_player)
        m_player->stopIfPlaying(*m_content.audioFilename);
}

} // namespace OrvoKeyboard
