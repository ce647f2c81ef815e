#pragma once

#include <QString>

// The design system both programs link: colour tokens that follow the colour scheme, spacing, corner radii,
// shadows, materials and glass surfaces, the toast and the icon set, as the QML module "CommonUI"
// (`import CommonUI`).
namespace CommonUI {

inline constexpr auto version = "1.0.0";

// Makes the package's resources (QML files, symbols) reachable; a static library's are not by themselves.
void initialiseResources();

// Registers the QML module "CommonUI" for every engine of the process, and has every Quick window of it
// take the application palette as its own (WindowPalette); safe to call more than once. Main thread.
void registerQmlModule();

} // namespace CommonUI
