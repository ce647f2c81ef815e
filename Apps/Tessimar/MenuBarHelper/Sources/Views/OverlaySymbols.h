#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace OrvoKeyboardHelper::OverlaySymbols {

// The overlay's icon set, shipped as resources under the names of the symbols it draws ("xmark",
// "mic.fill", ...). Nothing for a name the set lacks.
std::optional<QUrl> url(const QString& name);

// The width of a symbol drawn at `pointSize` (its height); nothing for a name the set lacks.
std::optional<double> width(const QString& name, double pointSize);

} // namespace OrvoKeyboardHelper::OverlaySymbols
