#include <Services/LinuxRecordingInputRoutingPolicy.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::HandsFreeVariant;
using TessimarCore::RecordingMode;

bool LinuxRecordingInputRoutingPolicy::acceptsPrimaryDown(const AppState& state) {
    if (state.is<AppState::Idle, AppState::Error, AppState::Failure, AppState::InitializingForTapOrHold,
                 AppState::WaitingDoubleClick>())
        return true;
    if (const auto* recording = state.get<AppState::RecordingActive>())
        return recording->mode == RecordingMode::handsFree ||
               recording->mode == RecordingMode::translationModeHandsFree;
    return state.is<AppState::Finishing>();
}

LinuxHandsFreeStartAction LinuxRecordingInputRoutingPolicy::handsFreeStartAction(const AppState& state,
                                                                                 HandsFreeVariant variant) {
    const AppEvent event = variant == HandsFreeVariant::normal ? AppEvent(AppEvent::HandsFreeKeyDown{})
                                                               : AppEvent(AppEvent::TranslationKeyDown{});
    if (state.is<AppState::Idle, AppState::Error, AppState::Failure>()) {
        const AppState starting = variant == HandsFreeVariant::normal
                                      ? AppState(AppState::InitializingForHandsFree{})
                                      : AppState(AppState::InitializingForTranslation{});
        return LinuxHandsFreeStartAction::Send{event, starting};
    }
    if (state.is<AppState::RecordingActive, AppState::InitializingForTapOrHold,
                 AppState::AwaitingLongPressOrTap, AppState::WaitingDoubleClick>())
        return LinuxHandsFreeStartAction::Send{event, std::nullopt};
    return LinuxHandsFreeStartAction::Ignore{};
}

} // namespace OrvoKeyboardHelper
