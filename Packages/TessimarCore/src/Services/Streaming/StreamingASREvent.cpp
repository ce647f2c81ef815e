#include <CommonKit/Graphemes.h>
#include <TessimarCore/Services/Streaming/StreamingASREvent.h>

namespace TessimarCore {
namespace {

QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString chars(const QString& text) {
    return QString::number(CommonKit::graphemeCount(text));
}

struct Describe {
    QString operator()(const StreamingASREvent::SessionReady& ready) const {
        return QStringLiteral(".sessionReady(hasSessionId:") + flagText(!ready.sessionId.isEmpty()) +
               QStringLiteral(", hasModel:") + flagText(ready.model.has_value()) + QLatin1Char(')');
    }
    QString operator()(const StreamingASREvent::Partial& partial) const {
        return QStringLiteral(".partial(chars:") + chars(partial.text) + QLatin1Char(')');
    }
    QString operator()(const StreamingASREvent::Final& final) const {
        return QStringLiteral(".final(chars:") + chars(final.text) + QLatin1Char(')');
    }
    QString operator()(const StreamingASREvent::TranscriptionCompleted& completed) const {
        return QStringLiteral(".transcriptionCompleted(chars:") + chars(completed.result.text) +
               QStringLiteral(", mode:") +
               StreamingTranscriptionResult::rawValue(completed.result.executionMode) + QLatin1Char(')');
    }
    QString operator()(const StreamingASREvent::RefineCompleted& refined) const {
        return QStringLiteral(".refineCompleted(chars:") + chars(refined.result.refinedText) +
               QStringLiteral(", hasModel:") + flagText(refined.result.modelUsed.has_value()) +
               QStringLiteral(", hasRequestId:") + flagText(refined.result.requestId.has_value()) +
               QLatin1Char(')');
    }
    QString operator()(const StreamingASREvent::Error& error) const {
        return QStringLiteral(".error(code:") + error.code + QStringLiteral(", messageChars:") +
               chars(error.message) + QLatin1Char(')');
    }
    QString operator()(const StreamingASREvent::Finished&) const { return QStringLiteral(".finished"); }
};

} // namespace

QString StreamingASREvent::privacySafeLogDescription() const {
    return std::visit(Describe{}, m_value);
}

} // namespace TessimarCore
