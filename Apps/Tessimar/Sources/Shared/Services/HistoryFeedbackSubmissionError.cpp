#include <Shared/Services/HistoryFeedbackSubmissionError.h>

namespace OrvoKeyboard {

QString HistoryFeedbackSubmissionError::errorDescription() const {
    switch (m_code) {
    case Code::audioUnavailable:
        return QStringLiteral("The recording cannot be attached");
    case Code::audioUnreadable:
        return QStringLiteral("The recording could not be read");
    case Code::invalidAttachment:
        return QStringLiteral("The upload returned no object key");
    case Code::sessionChanged:
        return QStringLiteral("The signed-in account changed");
    }
    return {};
}

} // namespace OrvoKeyboard
