#pragma once

namespace OrvoKeyboardHelper::HelperProgram {

// The helper's process: its identity, the scene graph of its windows (CommonUI::SceneGraph: the overlay
// and the popover are small and idle most of the day), logging and language, one instance per session
// (another start only activates the running one), and the application delegate's event loop with every
// quit route. Returns the exit status once the helper ends.
int run(int argc, char** argv);

} // namespace OrvoKeyboardHelper::HelperProgram
