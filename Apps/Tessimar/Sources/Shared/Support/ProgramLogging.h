#pragma once

// How both programs log: developer privacy with the developer log file allowed in the "alpha" variant,
// production privacy without it otherwise; warnings and errors only in both.
namespace OrvoKeyboard::ProgramLogging {

void configure();

} // namespace OrvoKeyboard::ProgramLogging
