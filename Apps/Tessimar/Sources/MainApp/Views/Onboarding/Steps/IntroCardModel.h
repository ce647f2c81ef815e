#pragma once

#include <QObject>
#include <QString>

#include <MainApp/Views/Onboarding/OnboardingStep.h>

namespace OrvoKeyboard {

// One of the onboarding's intro cards (before the first practice, whisper mode and voice editing): its
// picture, its one- or two-part title, its description (two name the product) and its button. It reads
// no settings, hears and sends nothing. Main thread only.
class IntroCardModel : public QObject {
    Q_OBJECT
    // "circles" (rings around a symbol) or "document" (a text with a selected passage).
    Q_PROPERTY(QString picture READ picture CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    // The title, or its two parts; the second is highlighted.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString titleHighlight READ titleHighlight CONSTANT)
    // The two parts stand one above the other.
    Q_PROPERTY(bool stacksTitle READ stacksTitle CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString buttonTitle READ buttonTitle CONSTANT)

public:
    struct Card {
        OnboardingStep step;
        QString picture;
        QString symbol;
        QString titleKey;
        QString highlightKey;
        bool stacksTitle;
        QString descriptionKey;
        QString buttonKey;
    };

    // The card of an intro step; nothing for any other step.
    static const Card* forStep(OnboardingStep step);

    explicit IntroCardModel(const Card& card, QObject* parent = nullptr);

    QString picture() const { return m_card.picture; }
    QString symbol() const { return m_card.symbol; }
    QString title() const;
    QString titleHighlight() const;
    bool stacksTitle() const { return m_card.stacksTitle; }
    // A key ending in " %@" names the product.
    QString description() const;
    QString buttonTitle() const;

private:
    const Card& m_card;
};

} // namespace OrvoKeyboard
