#pragma once

namespace CommonUI::SceneGraph {

// Both programs draw their windows with Qt Quick's software scene graph. It redraws only what changed in
// a frame, where OpenGL redraws the whole window: without a GPU (Mesa's software driver) a window that
// moves a small logo then takes a fraction of the processor the OpenGL path does, and with a GPU it draws
// these pages at no cost that shows. The OpenGL driver a first window loads also stays resident at tens of
// megabytes (Mesa's software driver: about 80 MiB). A backend named in the environment (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) still wins. Called before the first window exists.
void chooseSoftwareUnlessNamed();

} // namespace CommonUI::SceneGraph
