#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>

namespace TessimarCore {

BackgroundRefinementContext::BackgroundRefinementContext(QString accountID,
                                                         BackgroundRefinementCoordinator* coordinator,
                                                         std::optional<QUuid> credentialGeneration)
    : accountID(std::move(accountID))
    , coordinator(coordinator)
    , punctuationMode(DictationPunctuationMode::stored(ASRProviderOption::sharedUserDefaults().get()))
    , preferredLanguages(PreferredLanguagesResolver::resolved())
    , credentialGeneration(std::move(credentialGeneration)) {}

} // namespace TessimarCore
