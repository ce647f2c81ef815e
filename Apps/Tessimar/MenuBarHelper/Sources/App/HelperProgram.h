#pragma once

namespace OrvoKeyboardHelper::HelperProgram {

// The helper's process: its identity, logging and language, one instance per session (another start only
// activates the running one), and the application delegate's event loop with every quit route. Returns the
// exit status once the helper ends.
int run(int argc, char** argv);

// The helper's windows (the recording overlay, the popover) are small and idle most of the day: Qt Quick's
// software scene graph draws them without loading the desktop's OpenGL driver, which stays resident at
// tens of megabytes (Mesa's software driver alone: about 80 MiB). A backend named in the environment
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) still wins. Called before the first window exists.
void chooseSceneGraph();

} // namespace OrvoKeyboardHelper::HelperProgram
