#pragma once

#include <CommonKit/LogCategory.h>

#include <QSize>
#include <QString>
#include <QStringList>

#include <MainApp/Views/Onboarding/OnboardingStep.h>

namespace OrvoKeyboard {

// What sets the onboarding's practice screens apart: their texts, the mock window's look and size, the
// practice field's kind, and what the screen does as it appears. A key that ends in " %@" takes the
// voice-input trigger's name; the frame is the same for all.
struct PracticeScreen {
    OnboardingStep step;
    QString titleKey;
    QString descriptionKey;
    // The try-saying card: its label and the sample shown in it.
    QString trySayingKey;
    QString sampleKey;
    // The mock window's title bar.
    QString symbol;
    QString appNameKey;
    QSize window;
    QString placeholderKey;
    int minimumLines = 1;
    // A multi-line editor (the voice-edit screens) rather than a growing text field.
    bool editor = false;
    bool selectAllOnFocus = false;
    // The text the field gets each time the screen is shown; empty: it starts empty.
    QString initialTextKey;
    // The numbered instruction rows, in order; a key ending in " %@" takes the trigger named by the
    // matching entry of `stepArguments` ("voice", "translation" or empty).
    QStringList stepKeys;
    QStringList stepArguments;
    // Further texts of the mock window (a chat's message and sender, an e-mail's rows), by role.
    QStringList extraKeys;
    CommonKit::LogCategory category;

    // The screen of a practice step; nothing for any other step.
    static const PracticeScreen* forStep(OnboardingStep step);
};

} // namespace OrvoKeyboard
