#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Settings/ShortcutRecorderPresentationPolicy.h>

namespace OrvoKeyboard {

using Policy = ShortcutRecorderPresentationPolicy;

namespace {

bool rejected(const Policy::Inputs& inputs) {
    return inputs.validationResult && inputs.validationResult->hasErrors();
}

QString policyText(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

Policy::ClientState Policy::clientState(KeyDetectionLivenessPolicy::State state) {
    switch (state) {
    case KeyDetectionLivenessPolicy::State::preparing:
        return ClientState::preparing;
    case KeyDetectionLivenessPolicy::State::ready:
        return ClientState::ready;
    case KeyDetectionLivenessPolicy::State::idle:
        break;
    }
    return ClientState::idle;
}

Policy::RecorderState Policy::recorderState(const Inputs& inputs) {
    switch (inputs.clientState) {
    case ClientState::preparing:
        return RecorderState::preparing;
    case ClientState::ready:
        return RecorderState::recording;
    case ClientState::idle:
        break;
    }
    return rejected(inputs) ? RecorderState::error : RecorderState::idle;
}

Policy::Content Policy::content(const Inputs& inputs) {
    switch (inputs.clientState) {
    case ClientState::preparing:
        return Content::preparing;
    case ClientState::ready:
        return inputs.currentModifiers.isEmpty() ? Content::recording : Content::heldModifiers;
    case ClientState::idle:
        break;
    }
    if (rejected(inputs))
        return Content::rejected;
    return inputs.hasShortcut ? Content::shortcut : Content::placeholder;
}

QString Policy::helpText(const Inputs& inputs) {
    switch (inputs.clientState) {
    case ClientState::preparing:
        return policyText("settings.shortcuts.recorder.preparing");
    case ClientState::ready:
        return policyText(inputs.allowsEscapeBinding ? "settings.shortcuts.recorder.recording"
                                                     : "settings.shortcuts.recorder.help.recording");
    case ClientState::idle:
        break;
    }
    if (rejected(inputs))
        return inputs.validationResult->message().value_or(
            policyText("settings.shortcuts.recorder.help.invalid"));
    if (inputs.validationResult && inputs.validationResult->hasWarnings())
        return inputs.validationResult->message().value_or(QString());
    return policyText("settings.shortcuts.recorder.help.idle");
}

bool Policy::showsMessage(const Inputs& inputs) {
    return inputs.allowsEscapeBinding && inputs.validationResult && inputs.validationResult->message();
}

} // namespace OrvoKeyboard
