#include "RequestDeadline.h"

namespace CommonLLM {

RequestDeadline::RequestDeadline(const CommonKit::CancellationToken& caller,
                                 std::optional<std::chrono::milliseconds> limit) {
    m_callerRegistration = caller.onCancel([source = m_source] { source.cancel(); });
    if (!limit)
        return;
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [source = m_source, expired = m_expired] {
        if (source.isCancelled())
            return;
        *expired = true;
        source.cancel();
    });
    m_timer.start(*limit);
}

CommonKit::URLError RequestDeadline::translated(const CommonKit::URLError& error) const {
    if (error.isCancelled() && *m_expired)
        return CommonKit::URLError(QNetworkReply::OperationCanceledError,
                                   QStringLiteral("The request timed out."));
    return error;
}

} // namespace CommonLLM
