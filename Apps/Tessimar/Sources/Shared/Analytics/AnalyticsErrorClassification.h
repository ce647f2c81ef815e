#pragma once

#include <Shared/Analytics/AnalyticsErrorType.h>

#include <exception>

namespace OrvoKeyboard {

// Reduces any error raised during a dictation to the class analytics reports. Never fails; an error of a
// kind not listed is unknown unless it is a network failure (timeout or network). Never gives noSpeech.
AnalyticsErrorType classifyError(const std::exception_ptr& error);

} // namespace OrvoKeyboard
