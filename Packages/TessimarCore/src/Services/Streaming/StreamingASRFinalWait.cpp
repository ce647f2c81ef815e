#include <TessimarCore/Services/Streaming/StreamingASRFinalWait.h>

namespace TessimarCore {

std::optional<StreamingASRFinalWait::TimeoutTrigger>
StreamingASRFinalWait::TimeoutTrigger::fromRawValue(const QString& rawValue) {
    for (const Value value : {preCommit, postCommit}) {
        if (TimeoutTrigger(value).rawValue() == rawValue)
            return TimeoutTrigger(value);
    }
    return std::nullopt;
}

QString StreamingASRFinalWait::TimeoutTrigger::rawValue() const {
    return m_value == preCommit ? QStringLiteral("pre_commit_timeout")
                                : QStringLiteral("post_commit_final_timeout");
}

} // namespace TessimarCore
