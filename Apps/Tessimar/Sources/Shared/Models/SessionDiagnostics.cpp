#include <Shared/Models/SessionDiagnostics.h>

#include <algorithm>
#include <array>

namespace OrvoKeyboard {
namespace {

const std::array<OptionalField<SessionDiagnostics>, 25> sessionDiagnosticsFields{{
    {QLatin1String("streamingSessionId"), &SessionDiagnostics::streamingSessionId},
    {QLatin1String("streamingChunkCount"), &SessionDiagnostics::streamingChunkCount},
    {QLatin1String("streamingTotalBytes"), &SessionDiagnostics::streamingTotalBytes},
    {QLatin1String("streamingPCMBytes"), &SessionDiagnostics::streamingPCMBytes},
    {QLatin1String("streamingEncodedOggBytes"), &SessionDiagnostics::streamingEncodedOggBytes},
    {QLatin1String("streamingWireBytes"), &SessionDiagnostics::streamingWireBytes},
    {QLatin1String("streamingBinaryAudio"), &SessionDiagnostics::streamingBinaryAudio},
    {QLatin1String("streamingUsedFallback"), &SessionDiagnostics::streamingUsedFallback},
    {QLatin1String("streamingFailureReason"), &SessionDiagnostics::streamingFailureReason},
    {QLatin1String("streamingRecoveryTrigger"), &SessionDiagnostics::streamingRecoveryTrigger},
    {QLatin1String("streamingCommitSent"), &SessionDiagnostics::streamingCommitSent},
    {QLatin1String("logicalActionId"), &SessionDiagnostics::logicalActionId},
    {QLatin1String("refineKind"), &SessionDiagnostics::refineKind},
    {QLatin1String("refineMode"), &SessionDiagnostics::refineMode},
    {QLatin1String("refineTranslationLanguage"), &SessionDiagnostics::refineTranslationLanguage},
    {QLatin1String("inputSelectedRangeLength"), &SessionDiagnostics::inputSelectedRangeLength},
    {QLatin1String("inputSelectedTextLength"), &SessionDiagnostics::inputSelectedTextLength},
    {QLatin1String("inputEffectiveSelectedTextLength"),
     &SessionDiagnostics::inputEffectiveSelectedTextLength},
    {QLatin1String("editModeActivatedLate"), &SessionDiagnostics::editModeActivatedLate},
    {QLatin1String("streamingConnectionDead"), &SessionDiagnostics::streamingConnectionDead},
    {QLatin1String("captureStopToResultDuration"), &SessionDiagnostics::captureStopToResultDuration},
    {QLatin1String("engineRestartCount"), &SessionDiagnostics::engineRestartCount},
    {QLatin1String("routeChangeCount"), &SessionDiagnostics::routeChangeCount},
    {QLatin1String("interruptionCount"), &SessionDiagnostics::interruptionCount},
    {QLatin1String("converterFailureCount"), &SessionDiagnostics::converterFailureCount},
}};

} // namespace

std::span<const OptionalField<SessionDiagnostics>> SessionDiagnostics::fields() {
    return sessionDiagnosticsFields;
}

std::optional<SessionDiagnostics> SessionDiagnostics::from(const std::optional<ProcessingMeta>& meta) {
    if (!meta)
        return std::nullopt;
    SessionDiagnostics diagnostics;
    OptionalFieldTable::copySameNamed(diagnostics, fields(), *meta, ProcessingMeta::fields());
    if (!diagnostics.hasContent())
        return std::nullopt;
    return diagnostics;
}

bool SessionDiagnostics::hasContent() const {
    return std::ranges::any_of(
        fields(), [this](const auto& field) { return OptionalFieldTable::isPresent(*this, field); });
}

QJsonObject SessionDiagnostics::toJson() const {
    return OptionalFieldTable::encode(*this, fields());
}

SessionDiagnostics SessionDiagnostics::fromJson(const QJsonObject& object) {
    return OptionalFieldTable::decode(object, fields());
}

} // namespace OrvoKeyboard
