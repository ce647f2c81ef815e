#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Services/Language/DictationPunctuationPostprocessor.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>

namespace TessimarCore {

QString StopTranscriptionResult::EarlyRawDelivery::normalized(const QString& text) const {
    const QString variant = LanguageVariantPreferences::applyingDictationOutputPreferences(
        text, whole.intent.languageVariantPreferences, std::nullopt);
    return DictationPunctuationPostprocessor::formatFinalDictation(variant, punctuationMode, std::nullopt,
                                                                   preferredLanguages);
}

QString StopTranscriptionResult::EarlyRawDelivery::validatedAlternative(
    const StreamingRefineResult& refinement) const {
    const QString validated = OutputMode(OutputMode::direct)
                                  .validateCompletedRefinement(whole.text, refinement.refinedText.trimmed(),
                                                               /*isTranslation=*/false);
    return normalized(validated);
}

} // namespace TessimarCore
