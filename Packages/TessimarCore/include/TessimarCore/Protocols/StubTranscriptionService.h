#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Protocols/TranscriptionService.h>

#include <QObject>

namespace TessimarCore {

// A transcription service without audio or network: it reports a placeholder transcript half a second
// after stop. Main thread only.
class StubTranscriptionService final : public QObject, public TranscriptionService {
    Q_OBJECT

public:
    static inline const QString placeholderTranscript = QStringLiteral(
        "[Stub] This is placeholder text. Implement TranscriptionService for real transcription.");

    explicit StubTranscriptionService(QObject* parent = nullptr);
    ~StubTranscriptionService() override;

    // Fails with TranscriptionError::notAuthorized when not authorized.
    QCoro::Task<> startTranscription() override;
    // Throws CommonKit::CancelledError when cancelled (or destroyed) during its wait.
    QCoro::Task<QString> stopTranscription() override;
    void cancelTranscription() override;
    // Replaces any earlier stream; only the latest receives events.
    std::shared_ptr<CommonKit::AsyncChannel<TranscriptionEvent>> events() override;
    TranscriptionState state() const override { return m_state; }
    bool isAuthorized() const override { return m_isAuthorized; }
    void setAuthorized(bool authorized) { m_isAuthorized = authorized; }
    float audioLevel() const override { return m_audioLevel; }
    QLocale locale() const override { return m_locale; }
    void setLocale(const QLocale& locale) override { m_locale = locale; }
    QCoro::Task<bool> requestAuthorization() override;

private:
    TranscriptionState m_state = TranscriptionState::idle();
    bool m_isAuthorized = true;
    float m_audioLevel = 0;
    QLocale m_locale;
    std::shared_ptr<CommonKit::AsyncChannel<TranscriptionEvent>> m_events;
    CommonKit::CancellationSource m_stopWait;
};

} // namespace TessimarCore
