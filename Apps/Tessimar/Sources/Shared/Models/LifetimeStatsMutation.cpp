#include <Shared/Models/LifetimeStatsMutation.h>

namespace OrvoKeyboard {

LifetimeStatsMutation::LifetimeStatsMutation(QUuid id, const LifetimeStatsDelta& delta)
    : id(id)
    , totalRecordingTimeDelta(delta.totalRecordingTimeDelta)
    , totalWordCountDelta(delta.totalWordCountDelta)
    , totalTranscriptionsDelta(delta.totalTranscriptionsDelta)
    , dictationRecordingTimeDelta(delta.dictationRecordingTimeDelta)
    , dictationWordCountDelta(delta.dictationWordCountDelta)
    , dictationTranscriptionsDelta(delta.dictationTranscriptionsDelta) {}

LifetimeStatsDelta LifetimeStatsMutation::delta() const {
    return LifetimeStatsDelta{totalRecordingTimeDelta,  totalWordCountDelta,
                              totalTranscriptionsDelta, dictationRecordingTimeDelta,
                              dictationWordCountDelta,  dictationTranscriptionsDelta};
}

const Entity<LifetimeStatsMutation>& LifetimeStatsMutation::entity() {
    static const Entity<LifetimeStatsMutation> entity(
        QStringLiteral("LifetimeStatsMutation"),
        {
            attribute("id", &LifetimeStatsMutation::id, AttributeFlag::unique),
            attribute("totalRecordingTimeDelta", &LifetimeStatsMutation::totalRecordingTimeDelta),
            attribute("totalWordCountDelta", &LifetimeStatsMutation::totalWordCountDelta),
            attribute("totalTranscriptionsDelta", &LifetimeStatsMutation::totalTranscriptionsDelta),
            attribute("dictationRecordingTimeDelta", &LifetimeStatsMutation::dictationRecordingTimeDelta),
            attribute("dictationWordCountDelta", &LifetimeStatsMutation::dictationWordCountDelta),
            attribute("dictationTranscriptionsDelta", &LifetimeStatsMutation::dictationTranscriptionsDelta),
        });
    return entity;
}

} // namespace OrvoKeyboard
