#pragma once

#include <CommonSettings/ThemeMode.h>

#include <QString>

#include <optional>

// The appearance the user chose in the main program's settings ("light", "dark" or "system"), which the
// main program keeps in its own standard defaults under "appearance". The helper draws its windows in the
// same scheme as the main window: it reads the choice each time it shows one.
namespace OrvoKeyboard::MainProgramAppearance {

inline const QString key = QStringLiteral("appearance");

// The stored choice as a preference; nothing (follow the desktop) for "system" or when none is stored.
std::optional<CommonSettings::ColorScheme> preference();

} // namespace OrvoKeyboard::MainProgramAppearance
