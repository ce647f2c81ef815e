#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Onboarding/Steps/IntroCardModel.h>
#include <array>

namespace OrvoKeyboard {

using TessimarCore::LocalizedStrings;

const IntroCardModel::Card* IntroCardModel::forStep(OnboardingStep step) {
    static const std::array<Card, 3> cards{{
        {OnboardingStep::tryIntro,
         QStringLiteral("circles"),
         QStringLiteral("waveform"),
         QStringLiteral("onboarding.tryIntro.title"),
         {},
         false,
         QStringLiteral("onboarding.tryIntro.description"),
         QStringLiteral("onboarding.button.continue")},
        {OnboardingStep::whisperIntro, QStringLiteral("circles"), QStringLiteral("speaker.wave.1"),
         QStringLiteral("onboarding.whisperIntro.titlePrefix"),
         QStringLiteral("onboarding.whisperIntro.titleHighlight"), false,
         QStringLiteral("onboarding.whisperIntro.description %@"),
         QStringLiteral("onboarding.button.letsTry")},
        {OnboardingStep::editModeIntro, QStringLiteral("document"), QStringLiteral("mic.fill"),
         QStringLiteral("onboarding.editModeIntro.titlePrefix"),
         QStringLiteral("onboarding.editModeIntro.titleHighlight"), true,
         QStringLiteral("onboarding.editModeIntro.description %@"),
         QStringLiteral("onboarding.button.letsTry")},
    }};
    for (const Card& card : cards)
        if (card.step == step)
            return &card;
    return nullptr;
}

IntroCardModel::IntroCardModel(const Card& card, QObject* parent)
    : QObject(parent)
    , m_card(card) {}

QString IntroCardModel::title() const {
    return LocalizedStrings::localized(m_card.titleKey);
}

QString IntroCardModel::titleHighlight() const {
    return m_card.highlightKey.isEmpty() ? QString() : LocalizedStrings::localized(m_card.highlightKey);
}

QString IntroCardModel::description() const {
    if (m_card.descriptionKey.endsWith(QLatin1String(" %@")))
        return LocalizedStrings::localized(m_card.descriptionKey, {AppConfig::productName()});
    return LocalizedStrings::localized(m_card.descriptionKey);
}

QString IntroCardModel::buttonTitle() const {
    return LocalizedStrings::localized(m_card.buttonKey);
}

} // namespace OrvoKeyboard
