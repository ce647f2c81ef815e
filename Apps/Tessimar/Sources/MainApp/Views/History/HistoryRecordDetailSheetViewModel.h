#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Models/HistoryRecordDetailContent.h>
#include <Shared/Views/HistoryAudioPlaybackControl.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

namespace TessimarCore {
class HistoryAudioPlaybackController;
}

namespace OrvoKeyboard {

// One history record in full, for its sheet: the title, the metadata line (time, kind, application,
// length), copy (a successful record only; "Copied" for 1.5 s after each copy, the first copy's end
// clearing it), the player control when the record has a playable recording, and the whole text. The
// sheet reads no store: it shows the content its presenter built. Closing it stops the player only when
// the sheet's own recording is the player's. QML type of the history page and the dashboard's card.
// Main thread.
class HistoryRecordDetailSheetViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList metadataItems READ metadataItemsVariant CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool canCopy READ canCopy CONSTANT)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY copiedChanged)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY copiedChanged)
    Q_PROPERTY(QString doneTitle READ doneTitle CONSTANT)
    Q_PROPERTY(OrvoKeyboard::HistoryAudioPlaybackControl* playback READ playback CONSTANT)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using CopyText = std::function<void(const QString&)>;

    static constexpr std::chrono::milliseconds copiedDuration{1500};

    struct Collaborators {
        // Default: HistoryAudioPlaybackController::shared().
        TessimarCore::HistoryAudioPlaybackController* player = nullptr;
        // Default: CommonKit::sleepFor.
        Sleep sleep;
        // Default: the clipboard, as plain text.
        CopyText copyText;
    };

    HistoryRecordDetailSheetViewModel(HistoryRecordDetailContent content, Collaborators collaborators,
                                      QObject* parent = nullptr);
    ~HistoryRecordDetailSheetViewModel() override;

    const HistoryRecordDetailContent& content() const { return m_content; }
    QString title() const;
    QList<HistoryRecordDetailMetadataItem> metadataItems() const { return m_content.metadataItems(); }
    QString text() const { return m_content.text; }
    bool canCopy() const { return m_content.canCopy; }
    bool isCopied() const { return m_isCopied; }
    QString copyTitle() const;
    QString doneTitle() const;
    // The recording's control; none without a playable recording.
    HistoryAudioPlaybackControl* playback() const { return m_playback; }

    Q_INVOKABLE void copyToClipboard();
    // The sheet went, whichever way it was closed.
    Q_INVOKABLE void dismissed();

Q_SIGNALS:
    void copiedChanged();

private:
    QVariantList metadataItemsVariant() const;

    HistoryRecordDetailContent m_content;
    QPointer<TessimarCore::HistoryAudioPlaybackController> m_player;
    Sleep m_sleep;
    CopyText m_copyText;
    HistoryAudioPlaybackControl* m_playback = nullptr;
    bool m_isCopied = false;
    QList<CommonKit::TaskHandle> m_waits;
};

} // namespace OrvoKeyboard
