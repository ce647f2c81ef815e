#include <CommonKit/Sleep.h>
#include <TessimarCore/Protocols/StubTranscriptionService.h>
#include <TessimarCore/Protocols/TranscriptionError.h>

#include <QPointer>

#include <chrono>

namespace TessimarCore {

using namespace std::chrono_literals;

StubTranscriptionService::StubTranscriptionService(QObject* parent)
    : QObject(parent) {}

StubTranscriptionService::~StubTranscriptionService() {
    m_stopWait.cancel();
}

std::shared_ptr<CommonKit::AsyncChannel<TranscriptionEvent>> StubTranscriptionService::events() {
    m_events = std::make_shared<CommonKit::AsyncChannel<TranscriptionEvent>>();
    return m_events;
}

QCoro::Task<bool> StubTranscriptionService::requestAuthorization() {
    m_isAuthorized = true;
    m_state = TranscriptionState::ready();
    co_return true;
}

QCoro::Task<> StubTranscriptionService::startTranscription() {
    if (!m_isAuthorized)
        throw TranscriptionError::notAuthorized();
    m_state = TranscriptionState::recording();
    if (m_events)
        m_events->send(TranscriptionEvent::partial(QStringLiteral("[Stub] Recording..."), 0.5f));
    co_return;
}

QCoro::Task<QString> StubTranscriptionService::stopTranscription() {
    m_state = TranscriptionState::processing();
    const QPointer<StubTranscriptionService> self(this);
    co_await CommonKit::sleepFor(500ms, m_stopWait.token());
    if (!self)
        throw CommonKit::CancelledError();
    if (m_events) {
        m_events->send(TranscriptionEvent::final(placeholderTranscript));
        m_events->finish();
    }
    m_state = TranscriptionState::completed(placeholderTranscript);
    co_return placeholderTranscript;
}

void StubTranscriptionService::cancelTranscription() {
    m_stopWait.cancel();
    m_stopWait = CommonKit::CancellationSource();
    if (m_events)
        m_events->finish();
    m_state = TranscriptionState::idle();
}

} // namespace TessimarCore
